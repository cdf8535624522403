/*
 * Runs the Motors page, which puts the flight controller into a motor test mode over MSP. The page
 * shows one slider per motor plus a master slider, sends slider moves as motor commands, and polls
 * status, motor outputs and ESC telemetry while the mode is on. Activate connects, checks that the
 * motors are stopped, stores the controller's outputs at rest and enables the sliders. After that,
 * the idle timer calls PollFC on each tick, and any failed cycle ends the mode through DeActivate.
 * Slider moves pass through MotorValueChange and SetMotorValues into the link and raise
 * FRequestSetMotors, which the next cycle sends. The flags FActive, FLeaving, FDeActivating and
 * FPollIsBusy keep these paths from running inside one another.
 */
#include "motortests/motorpage/motor_test_page.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/msp/flight_ctrl_intf.h"
#include "motortests/motorpage/motor_control.h"
#include "motortests/motorpage/motor_widgets.h"
#include "motortests/testdialogs/alternate_speed_test.h"
#include "motortests/testdialogs/rpm_noise_test.h"
#include "motortests/testdialogs/throttle_linearity_test.h"
#include "operations/manager/interface_manager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int TopHeight = 35;
constexpr int MotorsHeight = 294;
constexpr int ButtonsHeight = 84;
constexpr int StatusHeight = 33;
constexpr int FirstSliderX = 15;
constexpr int GridRowHeight = 18;
constexpr int GridLabelWidth = 80;
constexpr int GridGap = 6;
// Delay of the deferred DeActivate retry and of each step while waiting for the disconnect.
constexpr int RetryMs = 100;
// Between the motor request and the telemetry request of a poll cycle, in ms.
constexpr int TelemetryPauseMs = 100;
// DeActivate waits at most this many 100 ms steps for the link to leave the 4-way mode.
constexpr int DisconnectChecks = 20;
// Top of the slider range while no controller is connected, giving 0 to 2000.
constexpr int DefaultMaxThrottle = 2000;

const QString StyleRed = QStringLiteral("color: #FF0000;");
const QString StyleCoral = QStringLiteral("color: #FF7F50;");
const QString StyleGrey = QStringLiteral("color: #808080;");
const QString FCDisconnectedText = QStringLiteral("FC disconnected");
const QString CalibrateText = QStringLiteral("Calibrate ESCs");

}  // namespace

// Fifm is still null here, so SetupControls builds the disconnected layout. The idle timer only
// starts in Activate.
TfraCFMotorTest::TfraCFMotorTest(QWidget* AOwner)
    : QWidget(AOwner), FPollOffTimer(new QTimer(this)), FIdleTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("fraCFMotorTest"));
    FPollOffTimer->setInterval(RetryMs);
    FPollOffTimer->setSingleShot(true);
    connect(FPollOffTimer, &QTimer::timeout, this, [this] {
        // The action is copied before it runs, because DeActivate clears FPollOffAction while
        // running. Calling the member directly would destroy the function that is executing.
        if (const std::function<void()> Action = FPollOffAction)
            Action();
    });
    FIdleTimer->setInterval(PollIntervalMs);
    connect(FIdleTimer, &QTimer::timeout, this, &TfraCFMotorTest::AppEventsIdle);
    Dialogs.CalibrateESCStart = ShowCalibrateESCStart;
    Dialogs.AlternateSpeedTest = ShowAlternateSpeedTest;
    Dialogs.RpmNoiseTest = ShowRpmNoiseTest;
    Dialogs.ThrottleLinearityTest = ShowThrottleLinearityTest;
    CreateControls();
    SetupControls();
}

TfraCFMotorTest::~TfraCFMotorTest() = default;

// ---- Controls ----------------------------------------------------------------------------

void TfraCFMotorTest::CreateControls() {
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(TopHeight);
    auto* TopLayout = new QHBoxLayout(pnlTop);
    TopLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* Title = SizedLabel(QStringLiteral("Test Motors"), 20, pnlTop);
    Title->setAlignment(Qt::AlignCenter);
    TopLayout->addWidget(Title);
    Layout->addWidget(pnlTop);

    pnlMotors = new QWidget(this);
    pnlMotors->setObjectName(QStringLiteral("pnlMotors"));
    pnlMotors->setMinimumHeight(MotorsHeight);
    // Motor number is array index + 1, so the master slider (9) sits at index 8.
    for (uint8_t Motor = 1; Motor <= FMotorControls.size(); ++Motor) {
        auto* Control = new TfraMotorControl(pnlMotors);
        Control->setObjectName(Motor == MasterMotorNum
                                   ? QStringLiteral("MasterControl")
                                   : QStringLiteral("MotorControl") + QString::number(Motor));
        Control->OnValueChange = [this](QObject* Sender, uint8_t Num) {
            MotorValueChange(Sender, Num);
        };
        FMotorControls[Motor - 1] = Control;
    }
    // The grid lies over the slider panel. SetupTelemetryGrid moves it below the sliders.
    sgdTLM = new QTableWidget(pnlMotors);
    sgdTLM->setObjectName(QStringLiteral("sgdTLM"));
    sgdTLM->move(FirstSliderX, 0);
    sgdTLM->horizontalHeader()->hide();
    sgdTLM->verticalHeader()->hide();
    sgdTLM->verticalHeader()->setDefaultSectionSize(GridRowHeight);
    sgdTLM->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdTLM->setSelectionMode(QAbstractItemView::NoSelection);
    sgdTLM->setFocusPolicy(Qt::NoFocus);
    // Clicks pass through the grid to the sliders under it.
    sgdTLM->setAttribute(Qt::WA_TransparentForMouseEvents);
    sgdTLM->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgdTLM->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Layout->addWidget(pnlMotors, 1);

    pnlButtons = CreateButtonsPanel();
    Layout->addWidget(pnlButtons);
    pnlStatus = CreateStatusPanel();
    Layout->addWidget(pnlStatus);
}

QWidget* TfraCFMotorTest::CreateButtonsPanel() {
    auto* Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("pnlButtons"));
    Panel->setFixedHeight(ButtonsHeight);
    const auto MakeButton = [Panel](const char* Name, const QString& Text) {
        auto* Button = new QPushButton(Text, Panel);
        Button->setObjectName(QString::fromLatin1(Name));
        Button->setEnabled(false);
        return Button;
    };
    btnCalibrateESC = MakeButton("btnCalibrateESC", CalibrateText);
    btnErpmNoiseTest = MakeButton("btnErpmNoiseTest", QStringLiteral("RPM NoiseTest"));
    btnErpmNoiseTest->setToolTip(QStringLiteral("RPM NoiseTest"));
    btnAltSpeedTest = MakeButton("btnAltSpeedTest", QStringLiteral("Alt Speed Test"));
    btnThroLinearityTest =
        MakeButton("btnThroLinearityTest", QStringLiteral("Thro Linearity Test"));
    btnThroLinearityTest->setToolTip(QStringLiteral("Throttle/RPM Linearity Test"));

    auto* Layout = new QHBoxLayout(Panel);
    auto* Buttons = new QGridLayout;
    Buttons->addWidget(btnCalibrateESC, 0, 0);
    Buttons->addWidget(btnAltSpeedTest, 0, 1);
    Buttons->addWidget(btnErpmNoiseTest, 1, 0);
    Buttons->addWidget(btnThroLinearityTest, 1, 1);
    Layout->addLayout(Buttons);

    auto* lytWarningText = new QGridLayout;
    lytWarningText->setObjectName(QStringLiteral("lytWarningText"));
    lytWarningText->setVerticalSpacing(0);
    // Each part is HTML-escaped before it goes into the rich text. The middle part is shown red.
    const auto Line = [Panel](const QString& Black, const QString& Red, const QString& Tail) {
        auto* Label = new QLabel(Panel);
        Label->setTextFormat(Qt::RichText);
        Label->setText(Black.toHtmlEscaped() + QStringLiteral(" <span style=\"color:#FF0000\">") +
                       Red.toHtmlEscaped() + QStringLiteral("</span> ") + Tail.toHtmlEscaped());
        return Label;
    };
    QLabel* Notice = new QLabel(QStringLiteral("Motor Test Mode Notice:"), Panel);
    QFont Bold = Notice->font();
    Bold.setBold(true);
    Notice->setFont(Bold);
    lytWarningText->addWidget(Notice, 0, 0);
    lytWarningText->addWidget(Line(QStringLiteral("Moving the sliders will cause the motors to"),
                                   QStringLiteral("spin up."), QString()),
                              1, 0);
    lytWarningText->addWidget(
        Line(QStringLiteral("In order to prevent injury"), QStringLiteral("remove ALL propellers"),
             QStringLiteral("before using this feature.")),
        2, 0);
    cbxActivate = new QCheckBox(
        QStringLiteral("I understand the risks, propellors are removed - Enable motor control."),
        Panel);
    cbxActivate->setObjectName(QStringLiteral("cbxActivate"));
    QFont BoxFont = cbxActivate->font();
    BoxFont.setPointSize(13);
    cbxActivate->setFont(BoxFont);
    lytWarningText->addWidget(cbxActivate, 3, 0);
    Layout->addLayout(lytWarningText, 1);
    connect(cbxActivate, &QCheckBox::toggled, this, &TfraCFMotorTest::cbxActivateChange);
    connect(btnCalibrateESC, &QPushButton::clicked, this, &TfraCFMotorTest::btnCalibrateESCClick);
    connect(btnAltSpeedTest, &QPushButton::clicked, this, &TfraCFMotorTest::btnAltSpeedTestClick);
    connect(btnErpmNoiseTest, &QPushButton::clicked, this, &TfraCFMotorTest::btnRpmNoiseTestClick);
    connect(btnThroLinearityTest, &QPushButton::clicked, this,
            &TfraCFMotorTest::btnThroLinearityTestClick);
    return Panel;
}

QWidget* TfraCFMotorTest::CreateStatusPanel() {
    auto* Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("pnlStatus"));
    Panel->setFixedHeight(StatusHeight);
    lblStatus = new QLabel(QStringLiteral("no status"), Panel);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    auto* lblCycleTimeName = new QLabel(QStringLiteral("Cycle time:"), Panel);
    lblCycleTimeName->setObjectName(QStringLiteral("lblCycleTimeName"));
    lblCycleTime = new QLabel(QStringLiteral("0"), Panel);
    lblCycleTime->setObjectName(QStringLiteral("lblCycleTime"));
    lblCycleTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblCycleTime->setMinimumWidth(40);
    auto* lblCycleTimeMs = new QLabel(QStringLiteral("ms"), Panel);
    lblCycleTimeMs->setObjectName(QStringLiteral("lblCycleTimeMs"));
    auto* Layout = new QHBoxLayout(Panel);
    Layout->addWidget(lblStatus, 1);
    Layout->addWidget(lblCycleTimeName);
    Layout->addWidget(lblCycleTime);
    Layout->addWidget(lblCycleTimeMs);
    return Panel;
}

// Null until Init supplies a manager. SetupControls, PollFailureText, UpdateStatusLine, PollCycle
// and DoDeActivate test for that.
TFlightCtrlIntf* TfraCFMotorTest::Link() const {
    return Fifm ? Fifm->CfIntf() : nullptr;
}

void TfraCFMotorTest::Init(TVorlekInterfaceManager* AVorlekInterfaceManager) {
    Fifm = AVorlekInterfaceManager;
    SetupControls();
}

// ---- Layout ------------------------------------------------------------------------------

void TfraCFMotorTest::SetupControls() {
    // Old columns and row kinds go first, so ShowTelemetry never reads the rows of an earlier
    // layout.
    sgdTLM->setColumnCount(0);
    FTLMRowIds.clear();
    TFlightCtrlIntf* L = Link();
    // Without an MSP link, all nine sliders get the range 0 to 2000. The value -1 lies below the
    // minimum command, so it clears the slider.
    if (!L || !L->InterfaceConnectedMSP()) {
        for (uint8_t Motor = 1; Motor <= 9; ++Motor) {
            TfraMotorControl* Control = FMotorControls[Motor - 1];
            Control->setEnabled(false);
            Control->setVisible(true);
            Control->Init(Motor, 0, DefaultMaxThrottle);
            // No value: shows 0 and disables the slider.
            Control->SetValuePPM(-1);
            if (Motor <= 8)
                Control->SetActive(false);
        }
        PlaceSliders();
        sgdTLM->setVisible(false);
        update();
        return;
    }
    // The grid shows only when DShot telemetry or the ESC sensor supplies data.
    const bool GridVisible = L->useDshotTelemetry() || L->useESCSensor();
    int Columns = 0;
    for (uint8_t Motor = 1; Motor <= 9; ++Motor) {
        TfraMotorControl* Control = FMotorControls[Motor - 1];
        Control->setEnabled(false);
        if (Motor <= 8) {
            // Sliders past MaxValidESCNum are hidden. With MaxValidESCNum 4, motors 1 to 4 show
            // and Columns ends at 4.
            const bool Visible = Motor <= L->MaxValidESCNum();
            Control->setVisible(Visible);
            Control->SetActive(L->IsMotorActive(Motor));
            Columns += Visible ? 1 : 0;
        }
        // The master gets the same range, but no value here. Activate sets its value to the
        // average at rest.
        Control->Init(Motor, L->Mincommand(), L->Maxthrottle());
        if (Motor <= 8)
            Control->SetValuePPM(L->GetMotor(Motor));
    }
    PlaceSliders();
    sgdTLM->setVisible(GridVisible);
    if (GridVisible)
        SetupTelemetryGrid(Columns);
    update();
}

// The visible sliders side by side, the master slider right after the last motor.
void TfraCFMotorTest::PlaceSliders() {
    // Each slider is one pixel apart from the next. With 66-pixel sliders, the x positions run 15,
    // 82, 149 and so on.
    int X = FirstSliderX;
    for (TfraMotorControl* Control : FMotorControls) {
        if (Control->isHidden())
            continue;
        Control->move(X, 0);
        X += Control->width() + 1;
    }
}

void TfraCFMotorTest::SetupTelemetryGrid(int Columns) {
    TFlightCtrlIntf* L = Link();
    // Each motor column is as wide as a slider plus the one-pixel gap, so the cells sit under the
    // sliders. The last column holds the row labels.
    sgdTLM->setColumnCount(Columns + 1);
    for (int Column = 0; Column < Columns; ++Column)
        sgdTLM->setColumnWidth(Column, TfraMotorControl::FrameWidth + 1);
    sgdTLM->setColumnWidth(Columns, GridLabelWidth);
    const QString Rpm = L->useRealRPMTelemetry() ? QStringLiteral("RPM") : QStringLiteral("eRPM");
    std::vector<std::pair<TTlmID, QString>> Rows;
    // Both sources give six rows, DShot alone gives RPM and IVP, and the ESC sensor alone gives
    // RPM and temperature. FTLMRowIds records each row's kind in the same order for ShowTelemetry.
    if (L->useDshotTelemetry() && L->useESCSensor())
        Rows = {{TTlmID::tlmRPM, Rpm},
                {TTlmID::tlmIVP, QStringLiteral("IVP (%)")},
                {TTlmID::tlmTEMP, QStringLiteral("Temp (C)")},
                {TTlmID::tlmVOLT, QStringLiteral("Volt (V)")},
                {TTlmID::tlmCUR, QStringLiteral("Amp (A)")},
                {TTlmID::tlmCONS, QStringLiteral("Used (mAh)")}};
    else if (L->useDshotTelemetry())
        Rows = {{TTlmID::tlmRPM, Rpm}, {TTlmID::tlmIVP, QStringLiteral("IVP (%)")}};
    else
        Rows = {{TTlmID::tlmRPM, Rpm}, {TTlmID::tlmTEMP, QStringLiteral("Temp (C)")}};
    sgdTLM->setRowCount(static_cast<int>(Rows.size()));
    for (int Row = 0; Row < static_cast<int>(Rows.size()); ++Row) {
        FTLMRowIds.push_back(Rows[Row].first);
        sgdTLM->setItem(Row, Columns, new QTableWidgetItem(Rows[Row].second));
        for (int Column = 0; Column < Columns; ++Column) {
            auto* Cell = new QTableWidgetItem;
            Cell->setTextAlignment(Qt::AlignCenter);
            sgdTLM->setItem(Row, Column, Cell);
        }
    }
    // Exactly as large as the cells: any room left over would show as one more empty row and
    // column.
    const int Frame = 2 * sgdTLM->frameWidth();
    // With two rows of 18 pixels, Height is 36 plus both frame edges.
    const int Height = sgdTLM->verticalHeader()->length() + Frame;
    sgdTLM->setFixedSize(sgdTLM->horizontalHeader()->length() + Frame, Height);
    // The grid sits at the bottom of the panel, below the sliders.
    pnlMotors->setMinimumHeight(
        std::max(MotorsHeight, TfraMotorControl::FrameHeight + Height + GridGap));
    sgdTLM->move(FirstSliderX, std::max(pnlMotors->height(), pnlMotors->minimumHeight()) - Height);
}

// Only the eight motor sliders follow the link. The master keeps the value the pilot set.
void TfraCFMotorTest::MotorValuesToControls() {
    TFlightCtrlIntf* L = Link();
    for (uint8_t Motor = 1; Motor <= 8; ++Motor)
        FMotorControls[Motor - 1]->ValueToControls(L->GetMotor(Motor));
}

// A motor slider works only when its motor is active and the controller is not armed. The master
// works when at least one motor slider does. Activate treats a return of 0 as failure.
int TfraCFMotorTest::EnableMotorControls() {
    TFlightCtrlIntf* L = Link();
    int Enabled = 0;
    for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
        const bool On = L->IsMotorActive(Motor) && !L->IsArmed();
        FMotorControls[Motor - 1]->setEnabled(On);
        Enabled += On ? 1 : 0;
    }
    FMotorControls[8]->setEnabled(!L->IsArmed() && Enabled > 0);
    return Enabled;
}

void TfraCFMotorTest::DisableMotorControls() {
    for (TfraMotorControl* Control : FMotorControls)
        Control->setEnabled(false);
}

void TfraCFMotorTest::ShowTelemetry() {
    TFlightCtrlIntf* L = Link();
    const TFC_ESC_TLM_DATA Data = L->GetESCTlmData();
    // Shows no more motors than the controller reports or the grid has columns for. The label
    // column is not counted.
    const int Motors = std::min<int>(L->MotorCount(), sgdTLM->columnCount() - 1);
    bool Changed = false;
    for (int Row = 0; Row < static_cast<int>(FTLMRowIds.size()); ++Row) {
        for (int Motor = 1; Motor <= Motors; ++Motor) {
            const TFC_ESC_Tlm& T = Data[Motor - 1];
            QString Text;
            switch (FTLMRowIds[Row]) {
                case TTlmID::tlmRPM:
                    Text = QString::number(T.RPM);
                    break;
                case TTlmID::tlmIVP:
                    // The raw values are hundredths, so 4520 becomes 45.2 before formatting.
                    Text = FormatStr(QStringLiteral("%f"), {T.IVP / 100.0});
                    break;
                case TTlmID::tlmTEMP:
                    Text = FormatStr(QStringLiteral("%d"), {T.TEMP});
                    break;
                case TTlmID::tlmVOLT:
                    Text = FormatStr(QStringLiteral("%f"), {T.VOLT / 100.0});
                    break;
                case TTlmID::tlmCUR:
                    Text = FormatStr(QStringLiteral("%f"), {T.CUR / 100.0});
                    break;
                case TTlmID::tlmCONS:
                    Text = FormatStr(QStringLiteral("%d"), {T.CONS});
                    break;
            }
            QTableWidgetItem* Cell = sgdTLM->item(Row, Motor - 1);
            // Only changed cells are written, and the repaint and event processing happen only
            // after a change.
            if (Cell && Cell->text() != Text) {
                Cell->setText(Text);
                Changed = true;
            }
        }
    }
    if (Changed) {
        sgdTLM->viewport()->update();
        ProcessMessages();
    }
}

// ---- Motor test mode ---------------------------------------------------------------------

void TfraCFMotorTest::SetActivateBox(bool Checked) {
    // Without the blocker, setting the box would call cbxActivateChange again.
    const QSignalBlocker Detached(cbxActivate);
    cbxActivate->setChecked(Checked);
}

void TfraCFMotorTest::cbxActivateChange() {
    // The box is off while the change runs, so a second click cannot start another change. The
    // guard then shows FActive on every exit, which leaves the box unchecked after a failed
    // Activate.
    cbxActivate->setEnabled(false);
    const auto ShowRealState = qScopeGuard([this] {
        SetActivateBox(FActive);
        cbxActivate->setEnabled(true);
    });
    try {
        if (cbxActivate->isChecked())
            Activate();
        else
            DeActivate();
    } catch (const EAbort&) {
        // Told already.
    } catch (const std::exception& Error) {
        ShowErrorMsg(QString::fromLocal8Bit(Error.what()));
    }
}

// Returns true only when the MSP connect and cmd_MSP_3D both succeed. A link that connected but
// failed the second step is reported and closed again.
bool TfraCFMotorTest::ConnectForMotorTest() {
    TFlightCtrlIntf* L = Link();
    if (L->InterfaceConnected())
        L->DisconnectInterface(false);
    // The page opens the link itself, past the window's Connect: a chosen port that has gone is
    // looked for and, still gone, named as the connect bar names it, never as no port at all.
    if (!Fifm->ChosenPortPresent())
        return false;
    // Nothing is sent without the chosen port, and ChosenPortPresent itself reports a port that
    // has gone.
    if (L->ConnectInterfaceMSP() && L->cmd_MSP_3D())
        return true;
    if (L->InterfaceConnectedMSP()) {
        ShowErrorMsg(
            FormatStr(QStringLiteral("Initialization of Motor Test Mode failed!\\n\\nPlease "
                                     "check current %s rev %s support for this "
                                     "application function!"),
                      {L->VariantName(), L->FCVersionStr()}));
        L->DisconnectInterface(false);
    }
    return false;
}

bool TfraCFMotorTest::GetInitialMotorValues() {
    TFlightCtrlIntf* L = Link();
    // Take is called before SetOn, so SetOn writes the outputs Take just read back into the link.
    FStoredMotors.Take(*L);
    // The set values start as the controller's own outputs: a motor nobody moves keeps its
    // output at rest, in 3D mode the neutral.
    FStoredMotors.SetOn(*L);
    int32_t Sum = 0;
    int32_t Count = 0;
    for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
        if (!L->IsMotorActive(Motor))
            continue;
        Sum += FStoredMotors[Motor - 1];
        ++Count;
    }
    // Uses integer division, so rest outputs of 1000, 1000, 1000 and 1001 give 4001 / 4 = 1000.
    // With no active motor the average is 0.
    FInitialMotorAvgValue = Count > 0 ? Sum / Count : 0;
    return true;
}

void TfraCFMotorTest::Activate() {
    // Does nothing while the mode is on, while it is being left, or before Init.
    if (FActive || FLeaving || !Fifm)
        return;
    FOffText.clear();
    FMotorValuesUpdating = false;
    // A motor command left pending when motor test mode ended last time was meant for motors
    // as they were then: it never goes out now, and no slider counts as moved.
    FRequestSetMotors = false;
    FMovedByPilot.fill(false);
    FCycleTime = 0;
    TFlightCtrlIntf* L = Link();
    BeginWaitCursor();
    bool WaitCursorOn = true;
    // The guard ends the wait cursor if an exception leaves early. WaitCursorOn keeps it from
    // ending twice after the explicit end below.
    const auto CursorOff = qScopeGuard([&WaitCursorOn] {
        if (WaitCursorOn)
            EndWaitCursor();
    });
    Fifm->EnableControls(false);
    bool Stopped = false;
    if (ConnectForMotorTest()) {
        L->cmd_MSP_ADVANCED_CONFIG();
        // Values are taken only when the controller reports its motors stopped. In every other
        // case the method falls through to DeActivate.
        if (L->cmd_MSP_CheckMotorStopped(Stopped, true) && Stopped) {
            GetInitialMotorValues();
            SetupControls();
            MotorValuesToControls();
            FMotorControls[8]->SetValuePPM(FInitialMotorAvgValue);
            if (EnableMotorControls() > 0)
                FActive = true;
            else
                ShowWarningMsg(FormatStr(
                    QStringLiteral("Initialization of Motor Test Mode failed!\\n\\nPlease check "
                                   "current %s rev %s support for this application function\\nand "
                                   "that the output for motors are enabled!!"),
                    {L->VariantName(), L->FCVersionStr()}));
        }
    }
    EndWaitCursor();
    WaitCursorOn = false;
    if (FActive) {
        EnableButtonsForMode();
        StartPolling();
        FIdleTimer->start();
        Fifm->EnableControls(true);
        Fifm->UpdateInterfaceConnectionState();
        return;
    }
    // Every failed path ends here, which resets the controls and enables the window's controls
    // again.
    DeActivate();
}

void TfraCFMotorTest::EnableButtonsForMode() {
    TFlightCtrlIntf* L = Link();
    btnAltSpeedTest->setEnabled(true);
    // The RPM tests need DShot with its telemetry and no 3D mode. Calibration needs neither DShot
    // nor 3D, and its caption then shows why it is off.
    const bool RpmTests = !L->IsFeature3D() && L->IsDShot() && L->useDshotTelemetry();
    btnErpmNoiseTest->setEnabled(RpmTests);
    btnThroLinearityTest->setEnabled(RpmTests);
    const bool Calibration = !L->IsFeature3D() && !L->IsDShot();
    btnCalibrateESC->setEnabled(Calibration);
    btnCalibrateESC->setText(Calibration ? CalibrateText : QStringLiteral("(DSHOT/3D)"));
}

void TfraCFMotorTest::DisableButtons() {
    btnCalibrateESC->setText(CalibrateText);
    for (QPushButton* Button :
         {btnCalibrateESC, btnErpmNoiseTest, btnAltSpeedTest, btnThroLinearityTest})
        Button->setEnabled(false);
}

void TfraCFMotorTest::StartPolling() {
    // Only sets the flag that AppEventsIdle checks. The timer runs on its own.
    FPollEnabled = true;
}

void TfraCFMotorTest::StopPolling() {
    FPollEnabled = false;
}

void TfraCFMotorTest::DeActivate() {
    // FLeaving is set first, so MotorValueChange and PollFC ignore everything from here on.
    FLeaving = true;
    // A command waiting for the next poll would follow the stored outputs; none is asked for again
    // while the page leaves, so a poll cycle under way sends none either.
    FRequestSetMotors = false;
    FIdleTimer->stop();
    StopPolling();
    // Called again while DoDeActivate waits, this only stops the timers.
    if (FDeActivating)
        return;
    // Nothing the pilot does on the page while it leaves may spin a motor, nor look as if it could
    // (the sliders and buttons stay off until motor test mode is on again).
    DisableMotorControls();
    DisableButtons();
    BeginWaitCursor();
    const auto CursorOff = qScopeGuard([] { EndWaitCursor(); });
    if (Fifm)
        Fifm->EnableControls(false);
    // A poll cycle in progress still uses the link, so leaving is retried every 100 ms until the
    // cycle has ended.
    if (FPollIsBusy) {
        FPollOffAction = [this] { DeActivate(); };
        FPollOffTimer->start();
        return;
    }
    FPollOffTimer->stop();
    FPollOffAction = nullptr;
    DoDeActivate();
}

bool TfraCFMotorTest::SendStoredMotors() {
    TFlightCtrlIntf* L = Link();
    // Sends nothing when SetOn reports that the stored outputs cannot be applied.
    return FStoredMotors.SetOn(*L) && L->cmd_MSP_SET_MOTOR();
}

void TfraCFMotorTest::DoDeActivate() {
    FDeActivating = true;
    // Resets both flags on every exit, including an exception.
    const auto Left = qScopeGuard([this] {
        FDeActivating = false;
        FLeaving = false;
    });
    if (TFlightCtrlIntf* L = Link()) {
        // Returns the motors to their outputs at rest only if the mode was on and the link still
        // speaks MSP.
        if (FActive && L->InterfaceConnectedMSP())
            SendStoredMotors();
        L->DisconnectInterface(false);
        // Waits at most 20 × 100 ms = 2 s for the link to close.
        for (int Check = 0; Check < DisconnectChecks && L->InterfaceConnected(); ++Check)
            SleepMs(RetryMs);
    }
    FActive = false;
    // Drops the outputs stored for this session; Activate takes them again.
    FStoredMotors.Forget();
    SetupControls();
    SetActivateBox(false);
    ShowOffStatus();
    if (Fifm) {
        Fifm->EnableControls(true);
        Fifm->UpdateInterfaceConnectionState();
    }
}

// ---- Polling -----------------------------------------------------------------------------

void TfraCFMotorTest::AppEventsIdle() {
    // The status line updates on every tick, whether polling is on or not.
    if (FPollEnabled)
        PollFC();
    UpdateStatusLine();
}

// Grey when the pilot switched motor test mode off; red with the reason when the controller
// ended it, so that a lost controller does not look like an armed one.
void TfraCFMotorTest::ShowOffStatus() {
    lblStatus->setText(FOffText.isEmpty() ? FCDisconnectedText : FOffText);
    lblStatus->setStyleSheet(FOffText.isEmpty() ? StyleGrey : StyleRed);
}

QString TfraCFMotorTest::PollFailureText() const {
    TFlightCtrlIntf* L = Link();
    if (!L)
        return QString();
    // The causes are checked in order: a vanished port, then arming, then a restarted controller.
    // Anything else counts as no answer.
    if (!L->IsPortAvailable())
        return FormatStr(QStringLiteral("FC lost: the device on port \"%s\" disappeared"),
                         {L->Port()});
    if (L->IsArmed())
        return QStringLiteral("FC armed - disconnected");
    if (L->InterfaceConnectedMSP() && !FStoredMotors.ReadOn(*L))
        return QStringLiteral("FC connected anew - disconnected");
    return QStringLiteral("FC not answering - disconnected");
}

void TfraCFMotorTest::UpdateStatusLine() {
    TFlightCtrlIntf* L = Link();
    if (!L || !L->InterfaceConnectedMSP()) {
        ShowOffStatus();
        return;
    }
    QString Text;
    if (L->IsArmed()) {
        Text = QStringLiteral("ARMED - Controls disabled");
        lblStatus->setStyleSheet(StyleRed);
    } else if (FActive) {
        Text = QStringLiteral("Controls enabled");
        lblStatus->setStyleSheet(StyleCoral);
    } else {
        Text = QStringLiteral("Controls disabled");
    }
    if (L->IsFeature3D())
        Text.prepend(QStringLiteral("3D mode - "));
    lblStatus->setText(Text);
    // Averages the last shown cycle time with the new reading, so 125 and 135 give 130. The first
    // reading is taken as it comes.
    FCycleTime =
        FCycleTime != 0 ? static_cast<uint16_t>((FCycleTime + L->CycleTime()) / 2) : L->CycleTime();
    lblCycleTime->setText(QString::number(FCycleTime));
}

// The arming state is asked on every cycle, also when new motor values wait to go out: a
// controller armed in between never gets them.
bool TfraCFMotorTest::PollCycle() {
    TFlightCtrlIntf* L = Link();
    // Connected anew under the page, the controller may have restarted: what the page holds of
    // it (its outputs at rest, the sliders) is no longer its own.
    if (!L || !L->InterfaceConnectedMSP() || !FStoredMotors.ReadOn(*L))
        return false;
    if (!L->cmd_MSP_STATUS() || L->IsArmed())
        return false;
    // A pending command goes out ahead of the telemetry, without the 100 ms pause, and the
    // telemetry waits for a later cycle.
    if (FRequestSetMotors) {
        FRequestSetMotors = false;
        if (!L->cmd_MSP_SET_MOTOR() || !L->cmd_MSP_MOTOR())
            return false;
    } else {
        if (!L->cmd_MSP_MOTOR())
            return false;
        SleepMs(TelemetryPauseMs);
        // The ESC sensor is asked only when the motor telemetry request fails.
        if (L->cmd_MSP_MOTOR_TELEMETRY() || L->cmd_MSP_ESC_SENSOR_DATA())
            ShowTelemetry();
    }
    MotorValuesToControls();
    return true;
}

bool TfraCFMotorTest::PollFC() {
    // FPollIsBusy stops a cycle from starting inside another. The waits and event processing of a
    // cycle can deliver timer ticks and slider events.
    if (!FActive || FLeaving || FPollIsBusy)
        return false;
    FPollIsBusy = true;
    const TLogPauseScope Pause(Loglevel <= 3);
    TFlightCtrlIntf* L = Link();
    // Communication errors stay hidden for the cycle, because a failure is reported through the
    // status line instead.
    if (L && L->InterfaceConnectedMSP())
        L->SetHideComErrors(true);
    bool Result = false;
    try {
        Result = PollCycle();
    } catch (...) {
        // A failed cycle ends motor test mode below; nothing else to tell.
        Result = false;
    }
    if (L)
        L->SetHideComErrors(false);
    if (!Result) {
        // The reason is stored before DeActivate, so ShowOffStatus shows it in red. FPollIsBusy is
        // cleared first, so DeActivate runs at once instead of deferring to its timer.
        FOffText = PollFailureText();
        StopPolling();
        FPollIsBusy = false;
        DeActivate();
    }
    FPollIsBusy = false;
    return Result;
}

// A slider moved once a way out began (its event came inside one of the way out's waits) is
// neither sent nor kept to be sent.
void TfraCFMotorTest::MotorValueChange(QObject* /*Sender*/, uint8_t MotorNum) {
    // FMotorValuesUpdating stops nested calls while the values are set.
    if (FMotorValuesUpdating || FLeaving)
        return;
    FMotorValuesUpdating = true;
    if (FActive && SetMotorValues(MotorNum))
        FRequestSetMotors = true;
    FMotorValuesUpdating = false;
    // Polls at once, so a command goes out without waiting for the timer. If a cycle is already
    // running, PollFC returns and the request waits for the next cycle.
    PollFC();
}

// The master slider moves every active motor. A motor slider moves its motor; the others the
// pilot moved since motor test mode started keep what their sliders show, and every other motor
// keeps the controller's own output at rest (in 3D mode the neutral, which the minimum command
// is not: there it is full reverse). A slider that still shows a value from before, because the
// pilot's pointer rested on it, or none (0), gives nothing.
bool TfraCFMotorTest::SetMotorValues(uint8_t MotorNum) {
    TFlightCtrlIntf* L = Link();
    if (MotorNum == MasterMotorNum) {
        const int32_t Value = FMotorControls[8]->ValuePPM();
        // A master showing no value (0) sends nothing.
        if (Value <= 0)
            return false;
        L->SetMotorsAllActive(static_cast<uint16_t>(Value));
        // The active motors count as moved, so a later single-slider move keeps them at the
        // master's value.
        for (uint8_t Motor = 1; Motor <= std::min<uint8_t>(L->MaxValidESCNum(), 8); ++Motor)
            FMovedByPilot[Motor - 1] = FMovedByPilot[Motor - 1] || L->IsMotorActive(Motor);
        return true;
    }
    // SetOn first puts every motor back to its output at rest, and the moved sliders are laid over
    // that. With motor 2 earlier at 1200, moving motor 3 to 1300 sends 1200 and 1300 and leaves
    // the rest at rest.
    if (!FStoredMotors.SetOn(*L))
        return false;
    FMovedByPilot[MotorNum - 1] = true;
    for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
        const TfraMotorControl* Control = FMotorControls[Motor - 1];
        if (FMovedByPilot[Motor - 1] && Control->Active() && Control->ValuePPM() > 0)
            L->SetMotor(Motor, static_cast<uint16_t>(Control->ValuePPM()));
    }
    return true;
}
