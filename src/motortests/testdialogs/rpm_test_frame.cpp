/*
 * Lays out what the two RPM tests share: a fixed-width parameter panel at the left, and the chart
 * and a button row at the right, with the export button wired to ExportData. The derived test
 * supplies its data through the virtual hooks. ClearTestData and RunFinished call ClearData or
 * FinishData first, then DrawChart and UpdateDataButtons, so the chart follows the data. The motor
 * boxes allow one tick at a time, which cbxMotorClick and SelectMotor keep with the
 * FMotorControlsUpdating flag. ClearTestData fixes FTestMotor, which every motor and telemetry
 * call then uses.
 */
#include "motortests/testdialogs/rpm_test_frame.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/file_utils.h"
#include "foundation/util/string_format.h"
#include "links/msp/flight_ctrl_intf.h"
#include "operations/hex/file_stream.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace {

constexpr int ChartMargin = 5;
// Room between the plot and the chart's top and right edges, so that the highest value and
// the last time stamp are not cut off.
constexpr int SeriesMargin = 20;
// About this many intervals between the labels of a tight axis.
constexpr double TicksWanted = 5;

}  // namespace

TRpmTestFrame::TRpmTestFrame(QWidget* AOwner, int ParamsWidth)
    : TMotorTestFrame(AOwner), chtChart(new QChart()), FSaveDialog(ShowQtSaveDialog) {
    auto* Layout = new QHBoxLayout(this);
    auto* pnlTestParams = new QWidget(this);
    pnlTestParams->setObjectName(QStringLiteral("pnlTestParams"));
    pnlTestParams->setFixedWidth(ParamsWidth);
    FParamsLayout = new QVBoxLayout(pnlTestParams);
    FParamsLayout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(pnlTestParams);

    auto* pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* MainLayout = new QVBoxLayout(pnlMain);
    MainLayout->setContentsMargins(0, 0, 0, 0);
    chtChart->setMargins(
        QMargins(ChartMargin, ChartMargin + SeriesMargin, ChartMargin + SeriesMargin, ChartMargin));
    chtChart->setBackgroundVisible(false);
    auto* ChartView = new QChartView(chtChart, pnlMain);
    ChartView->setObjectName(QStringLiteral("chtChart"));
    ChartView->setRenderHint(QPainter::Antialiasing);
    MainLayout->addWidget(ChartView, 1);
    auto* pnlButtons = new QWidget(pnlMain);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    FButtonsLayout = new QHBoxLayout(pnlButtons);
    FButtonsLayout->setContentsMargins(0, 0, 0, 0);
    FButtonsLayout->addStretch(1);
    btnExportData = new QPushButton(QStringLiteral("Export Data"), pnlButtons);
    btnExportData->setObjectName(QStringLiteral("btnExportData"));
    // With autoDefault off, pressing Enter in a dialog does not press this button.
    btnExportData->setAutoDefault(false);
    FButtonsLayout->addWidget(btnExportData);
    MainLayout->addWidget(pnlButtons);
    Layout->addWidget(pnlMain, 1);
    connect(btnExportData, &QPushButton::clicked, this, &TRpmTestFrame::ExportData);
}

void TRpmTestFrame::SetSaveDialog(TSaveFileDialogProc Dialog) {
    // An empty Dialog puts back ShowQtSaveDialog, so ExportData always has a dialog to call.
    FSaveDialog = Dialog ? std::move(Dialog) : ShowQtSaveDialog;
}

bool TRpmTestFrame::OpenTest(TFlightCtrlIntf* CFIntf, const QString& IniFileName) {
    // qScopeGuard runs the lambda on every return path, including the early false, so the button
    // state and the empty chart are set either way.
    const auto Always = qScopeGuard([this] {
        UpdateDataButtons();
        DrawChart();
    });
    if (!OpenOn(CFIntf, true))
        return false;
    FIniFileName = IniFileName;
    LoadSettingsList();
    UpdateSettingsButtons();
    InitMotorChecks();
    return true;
}

// ---- The motor under test ----------------------------------------------------------------

QGroupBox* TRpmTestFrame::CreateOneMotorGroup() {
    QGroupBox* Group =
        CreateMotorGroup(QStringLiteral("Click here to activate Motor #%d for testing."));
    // Each lambda captures its own Index, so the slot knows which box fired. toggled also fires on
    // unticking, which cbxMotorClick turns back into a tick.
    for (size_t Index = 0; Index < FMotorControls.size(); ++Index)
        connect(FMotorControls[Index], &QCheckBox::toggled, this,
                [this, Index] { cbxMotorClick(static_cast<int>(Index)); });
    return Group;
}

// At most one motor is ticked; a click on the ticked box leaves it ticked.
void TRpmTestFrame::cbxMotorClick(int Index) {
    // setChecked in the loop emits toggled for the other boxes, which would call back in here. The
    // flag turns those calls into no-ops, and the scope guard clears it on return. The loop also
    // re-ticks Index whatever its new state.
    if (FMotorControlsUpdating)
        return;
    FMotorControlsUpdating = true;
    const auto Done = qScopeGuard([this] { FMotorControlsUpdating = false; });
    for (size_t Other = 0; Other < FMotorControls.size(); ++Other)
        FMotorControls[Other]->setChecked(static_cast<int>(Other) == Index);
}

void TRpmTestFrame::SelectMotor(int Motor) {
    // The same flag keeps the toggled signals of these setChecked calls from reaching
    // cbxMotorClick. Example: Motor 3 ticks the box at index 2 alone.
    FMotorControlsUpdating = true;
    const auto Done = qScopeGuard([this] { FMotorControlsUpdating = false; });
    for (size_t Index = 0; Index < FMotorControls.size(); ++Index)
        FMotorControls[Index]->setChecked(static_cast<int>(Index) + 1 == Motor);
}

void TRpmTestFrame::InitMotorChecks() {
    // Boxes of inactive motors are disabled, and the lowest active motor is ticked. With none
    // active, SelectMotor(0) unticks all, so HasMotorToRun is false. Motor numbers 1..8 index
    // FMotorControls, which must hold at least eight boxes.
    int First = 0;
    for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
        const bool Active = FCFIntf->IsMotorActive(Motor);
        FMotorControls[Motor - 1]->setEnabled(Active);
        if (Active && First == 0)
            First = Motor;
    }
    SelectMotor(First);
}

uint8_t TRpmTestFrame::GetSelectedMotor() const {
    // A ticked box whose motor is not active is passed over.
    for (uint8_t Motor = 1; Motor <= 8; ++Motor)
        if (FMotorControls[Motor - 1]->isChecked() && FCFIntf->IsMotorActive(Motor))
            return Motor;
    return 0;
}

QString TRpmTestFrame::RunLogLine() const {
    // Gives for example "Run Test #2:" for motor 2.
    return FormatStr(QStringLiteral("Run Test #%d:"), {FTestMotor});
}

// ---- The run -----------------------------------------------------------------------------

void TRpmTestFrame::ClearTestData() {
    // FTestMotor is taken when the run's data is cleared, so the run and its chart keep that motor
    // even if the ticks change later. ClearData comes before DrawChart, so the chart empties.
    FTestMotor = GetSelectedMotor();
    ClearData();
    DrawChart();
    UpdateDataButtons();
}

void TRpmTestFrame::RunFinished() {
    // FinishData comes first, so DrawChart sees the data already prepared.
    FinishData();
    DrawChart();
    UpdateDataButtons();
}

bool TRpmTestFrame::SetMotorAndSend(int Value) {
    // Only the test motor's value changes before all values are sent; Value is narrowed to
    // uint16_t.
    FCFIntf->SetMotor(FTestMotor, static_cast<uint16_t>(Value));
    return SendMotorValues();
}

bool TRpmTestFrame::ReadRpm(uint32_t& Rpm) {
    // The motor-count check uses the reply just requested. On false, Rpm is left untouched.
    if (!FCFIntf->cmd_MSP_MOTOR_TELEMETRY() || FCFIntf->MotorCount() < FTestMotor)
        return false;
    Rpm = FCFIntf->GetESCTlmData()[FTestMotor - 1].RPM;
    return true;
}

// ---- Chart and export --------------------------------------------------------------------

void TRpmTestFrame::ClearChart() {
    chtChart->setTitle(QString());
    // removeAllSeries deletes the series, but removeAxis only detaches an axis, so each axis is
    // deleted here.
    chtChart->removeAllSeries();
    for (QAbstractAxis* Axis : chtChart->axes()) {
        chtChart->removeAxis(Axis);
        delete Axis;
    }
}

void TRpmTestFrame::ShowChartTitle(const QString& Title) {
    chtChart->setTitle(Title);
    QFont Font = chtChart->titleFont();
    Font.setBold(true);
    chtChart->setTitleFont(Font);
    chtChart->setTitleBrush(ChartBlue);
}

QLineSeries* TRpmTestFrame::AddLineSeries(const QString& Name, const QColor& Color,
                                          const QList<QPointF>& Points) {
    // The series is created with chtChart as its parent, and ClearChart removes it again.
    auto* Series = new QLineSeries(chtChart);
    Series->setName(Name);
    Series->setPen(QPen(Color, 1));
    Series->replace(Points);
    chtChart->addSeries(Series);
    return Series;
}

QValueAxis* TRpmTestFrame::AddAxis(Qt::Alignment Alignment, const QString& Title, bool BoldTitle) {
    auto* Axis = new QValueAxis(chtChart);
    Axis->setLabelFormat(QStringLiteral("%.0f"));
    Axis->setTitleText(Title);
    QFont Font = Axis->titleFont();
    Font.setBold(BoldTitle);
    Axis->setTitleFont(Font);
    chtChart->addAxis(Axis, Alignment);
    return Axis;
}

void TRpmTestFrame::SetTightRange(QValueAxis* Axis, double Min, double Max) {
    Axis->setRange(Min, Max);
    // Example: 0 to 7350 gives Rough 1470 and Magnitude 1000, and the first of 1, 2, 5 whose
    // multiple covers Rough is 2, so ticks fall every 2000 from anchor 0. A Rough of 600 exceeds 5
    // × 100 and takes 10 × Magnitude, 1000. When Max is not above Min, the axis keeps its default
    // ticks.
    const double Rough = (Max - Min) / TicksWanted;
    if (Rough <= 0)
        return;
    const double Magnitude = std::pow(10.0, std::floor(std::log10(Rough)));
    double Interval = 10 * Magnitude;
    for (const double Step : {1.0, 2.0, 5.0})
        if (Rough <= Step * Magnitude) {
            Interval = Step * Magnitude;
            break;
        }
    Axis->setTickType(QValueAxis::TicksDynamic);
    Axis->setTickAnchor(0);
    Axis->setTickInterval(Interval);
}

void TRpmTestFrame::UpdateDataButtons() {
    // Export stays off during a run even when earlier data exists.
    btnExportData->setEnabled(HasTestData() && !TestRunning());
}

void TRpmTestFrame::ExportData() {
    if (!HasTestData() || TestRunning())
        return;
    // The suggested name joins CsvName and the date as two-digit year, month and day, and is
    // proposed in the program's folder.
    const QDate Today = QDate::currentDate();
    const QString Name = FormatStr(QStringLiteral("Vorlek %s_%s.%s"),
                                   {CsvName(),
                                    FormatStr(QStringLiteral("%.2d%.2d%.2d"),
                                              {Today.year() - 2000, Today.month(), Today.day()}),
                                    QStringLiteral("csv")});
    const QString Folder = GetExePath();
    QString Chosen;
    // A cancelled dialog returns false, and nothing is written.
    if (!FSaveDialog({QString(), Folder, Folder + Name, QStringLiteral("csv"),
                      QStringLiteral("CSV file (*.csv)")},
                     Chosen))
        return;
    // Only EFileStreamError is caught; it becomes an error message naming the chosen path.
    try {
        WriteBytesToFile(Chosen, CsvText());
    } catch (const EFileStreamError& E) {
        ShowErrorMsg(
            FormatStr(QStringLiteral("Could not write \"%s\":\\n%s"), {Chosen, E.Message()}));
    }
}
