/*
 * Builds the ESC setup page's controls in code, binds them to parameter IDs by their object names,
 * and sizes them on a grid measured from font metrics. The constructor creates every group under
 * pnlSetupMain and looks up the LED shapes and labels by name. Init stores the manager and runs
 * InitControls, which sets help numbers, fills ParamGroupAr from each group box whose name maps to
 * a parameter, wires the name, misc and LED controls, then lays everything out. LayoutControls
 * writes the file-scope column and row positions that the static ColPos and RowPos read, so those
 * return zero until the first layout. Init must run before anything that calls Work(), because
 * Work() dereferences the stored manager.
 */
#include "pages/setup/esc_setup_page.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"
#include "operations/manager/interface_manager.h"
#include "pages/setup/setup_widgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <cmath>
#include <stdexcept>

namespace {

// The parameter groups of the page, named after the parameters; the LED and music groups are
// built apart because their controls differ.
const std::array<const char*, 26> SliderGroupNames = {
    "Eep_Pgm_Direction",           "Eep_Pgm_Rampup_Pwr",       "Eep_Pgm_Pwm_Freq",
    "Eep_Pgm_Comm_Timing",         "Eep_Pgm_Demag_Comp",       "Eep_Pgm_Ppm_Min_Throttle",
    "Eep_Pgm_Ppm_Center_Throttle", "Eep_Pgm_Ppm_Max_Throttle", "Eep_Pgm_Temp_Prot_Enable",
    "Eep_Pgm_Volt_Prot",           "Eep_Pgm_Curr_Prot",        "Eep_Pgm_Enable_Power_Prot",
    "Eep_Pgm_Brake_On_Stop",       "Eep_Pgm_Beep_Strength",    "Eep_Pgm_Beacon_Strength",
    "Eep_Pgm_Beacon_Delay",        "Eep_Pgm_Max_Acceleration", "Eep_Pgm_Nondamped_Mode",
    "Eep_Pgm_Curr_Sense_Cal",      "Eep_Pgm_Sine_Mode",        "Eep_Pgm_Auto_Tlm_Mode",
    "Eep_Pgm_Stall_Prot",          "Eep_Pgm_SBUS_Channel",     "Eep_Pgm_SPORT_Physical_ID",
    "Eep_Pgm_Pwm_Frequency_Lo",    "Eep_Pgm_Pwm_Frequency_Hi"};

// Help numbers of the groups; the main window's help opens the page behind a number.
constexpr char HelpContextProperty[] = "HelpContext";
// Pairs of object name and help number; InitControls skips a name it cannot find. The PWM high
// group is not in this list and is set on its own.
const std::array<std::pair<const char*, int>, 31> HelpContexts = {{
    {"grb_Eep_Name", 1010},
    {"grb_Misc", 1020},
    {"cbx_Eep_Pgm_Enable_Throttle_Cal", 1024},
    {"grb_ESC_Description", 1040},
    {"grb_Eep_Pgm_Rampup_Pwr", 1120},
    {"grb_Eep_Pgm_Direction", 1170},
    {"grb_Eep_Pgm_Demag_Comp", 1190},
    {"grb_Eep_Pgm_Pwm_Freq", 1200},
    {"grb_Eep_Pgm_Comm_Timing", 1220},
    {"grb_Eep_Pgm_Ppm_Min_Throttle", 1240},
    {"grb_Eep_Pgm_Ppm_Max_Throttle", 1250},
    {"grb_Eep_Pgm_Beep_Strength", 1260},
    {"grb_Eep_Pgm_Beacon_Strength", 1270},
    {"grb_Eep_Pgm_Beacon_Delay", 1280},
    {"grb_Eep_Pgm_Ppm_Center_Throttle", 1300},
    {"grb_Eep_Pgm_Temp_Prot_Enable", 1320},
    {"grb_Eep_Pgm_Enable_Power_Prot", 1330},
    {"grb_Eep_Pgm_Brake_On_Stop", 1360},
    {"grb_Eep_Pgm_LED_Control", 1370},
    {"grb_Eep_Pgm_Volt_Prot", 1380},
    {"grb_Eep_Pgm_Curr_Prot", 1390},
    {"grb_Eep_Pgm_Max_Acceleration", 1400},
    {"grb_Eep_Pgm_Nondamped_Mode", 1410},
    {"grb_Eep_Pgm_Curr_Sense_Cal", 1420},
    {"grb_Eep_Note_Config", 1430},
    {"grb_Eep_Pgm_Sine_Mode", 1440},
    {"grb_Eep_Pgm_Auto_Tlm_Mode", 1450},
    {"grb_Eep_Pgm_Stall_Prot", 1460},
    {"grb_Eep_Pgm_SBUS_Channel", 1470},
    {"grb_Eep_Pgm_SPORT_Physical_ID", 1480},
    {"grb_Eep_Pgm_Pwm_Frequency_Lo", 1490},
}};
// Given to grb_Eep_Pgm_Pwm_Frequency_Hi in InitControls, separately from the table above.
constexpr int PwmFrequencyHiHelpContext = 1500;

constexpr QRgb Black = 0xFF000000;
// Fill and stroke of each non-rounded value box bound in BindGroupChild, and of the LED strip in
// InitControls.
constexpr QRgb ValueBoxFill = 0xFFFF895E;
constexpr QRgb ValueBoxStroke = 0xFF808080;
// Fixed height of the header row; it is also the y of grid row 1, because GRowPos starts there.
constexpr int HeaderHeight = 33;
constexpr int HeaderFontSize = 16;
constexpr int DescriptionFontSize = 12;
constexpr int LedLabelWidth = 30;

// Cell geometry of LayoutControls.
constexpr int ButtonWidth = 23;
// Besides sizing the buttons, this sets the minimum cell height: the caption height plus two
// stacked buttons plus 4.
constexpr int ButtonHeight = 22;
// Both factors scale the measured caption of grb_Eep_Pgm_Curr_Sense_Cal. Example: a caption 150 px
// wide and 15 px high gives a cell width of lround(207) + 1 = 208, and a height of lround(54.375)
// = 54, which the minimum of 15 + 44 + 4 = 63 raises to 63.
constexpr double WidthFactor = 1.38;
constexpr double HeightFactor = 3.625;
constexpr int CellFontSize = 12;
constexpr int LeftMargin = 3;
// Height of each slider and each LED shape; it also sets how far the value box sits above the
// bottom of a cell.
constexpr int TrackBarHeight = 19;
// x of grid column 1 and the header's left and right margins.
constexpr int FirstColumnX = 5;

// File-scope, so every instance of the page shares one grid; each LayoutControls call overwrites
// these, and they stay zero until it first runs.
std::array<int, GridColCount> GColPos{};
std::array<int, GridRowCount> GRowPos{};

// Case-sensitive; callers lowercase the name with AsciiLowerCase first, which is why the prefixes
// they pass are lowercase.
bool StartsWith(const QString& Name, const char* Prefix) {
    return Name.startsWith(QLatin1String(Prefix));
}

}  // namespace

// The LED lookups below depend on CreateLedGroup having named the shapes and labels with a 1-based
// suffix. findChild searches recursively, so it finds the labels even though they sit inside the
// LED strip rather than directly in the group.
TfraESCCombos::TfraESCCombos(QWidget* Owner) : QWidget(Owner) {
    setObjectName(QStringLiteral("fraESCCombos"));
    CreateControls();
    // The checkbox is created in the header row but kept hidden here.
    cbxPositionRunTime->hide();
    for (int I = 0; I < LedCount; ++I) {
        const QString Suffix = QString::number(I + 1);
        ArLed[I].Shape = findChild<TShapeBox*>("lee_Eep_Pgm_LED_Control_" + Suffix);
        ArLedLbl[I] = findChild<QLabel*>("lbe_Eep_Pgm_LED_Control_" + Suffix);
        // Both colors start at the off entry of LedColorTable, so an LED shows the same color in
        // either state until other code sets OnColor.
        ArLed[I].OffColor = LedColorTable[_LedOff];
        ArLed[I].OnColor = LedColorTable[_LedOff];
    }
    btnShowMusicEditor->setToolTip(QStringLiteral("Click to enter the Music Editor"));
}

// The edit reports a lost focus while the base class deletes it, when this page is gone already.
TfraESCCombos::~TfraESCCombos() {
    // Removes every connection from the edit to this page, textChanged as well as editingFinished.
    disconnect(edt_Eep_Name, nullptr, this, nullptr);
}

// Columns are 1-based; at() throws std::out_of_range for any value outside 1..4. After a layout,
// ColPos(1) returns FirstColumnX.
int TfraESCCombos::ColPos(int Col) {
    return GColPos.at(Col - 1);
}

// Rows are 1-based, 1..9; RowPos(1) returns HeaderHeight after a layout.
int TfraESCCombos::RowPos(int Row) {
    return GRowPos.at(Row - 1);
}

// The manager must be stored before InitControls, because BindMiscNameAndLeds reads a parameter
// hint through Work().
void TfraESCCombos::Init(TVorlekInterfaceManager* Manager) {
    Fifm = Manager;
    InitControls();
}

void TfraESCCombos::UpdateWorkspace() {
    UpdateControls();
}

// Recomputes cell size and the GColPos and GRowPos tables and resizes the controls inside the
// groups; it does not move any group box.
void TfraESCCombos::ApplyStyleToControls() {
    LayoutControls();
}

// ---- The form

void TfraESCCombos::CreateControls() {
    // The page holds only pnlSetupMain, without margins; all groups are positioned by hand inside
    // it.
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    pnlSetupMain = new QWidget(this);
    pnlSetupMain->setObjectName(QStringLiteral("pnlSetupMain"));
    Layout->addWidget(pnlSetupMain);
    // Every group created below is a direct child of pnlSetupMain, which InitControls relies on
    // when it looks for group boxes with FindDirectChildrenOnly.
    CreateHeader();
    CreateNameBox();
    CreateDescriptionBox();
    CreateMiscBox();
    // One group per name, each named "grb_" plus that name, which is what BindGroup later turns
    // back into a parameter ID.
    for (const char* Name : SliderGroupNames)
        CreateParamGroup(QString::fromLatin1(Name));
    CreateLedGroup();
    CreateMusicGroup();
}

void TfraESCCombos::CreateHeader() {
    shp_ESC_Info = new QWidget(pnlSetupMain);
    shp_ESC_Info->setObjectName(QStringLiteral("shp_ESC_Info"));
    shp_ESC_Info->setFixedHeight(HeaderHeight);
    auto* Row = new QHBoxLayout(shp_ESC_Info);
    Row->setContentsMargins(FirstColumnX, 0, FirstColumnX, 0);
    lblESC_InfoTitle = new QLabel(shp_ESC_Info);
    lblESC_InfoTitle->setObjectName(QStringLiteral("lblESC_InfoTitle"));
    lblESC = new TTextColorLabel(shp_ESC_Info);
    lblESC->setObjectName(QStringLiteral("lblESC"));
    lblESC->setAlignment(Qt::AlignCenter);
    // Both header labels get the header font size and bold.
    for (QLabel* Label : {lblESC_InfoTitle, lblESC}) {
        SetFontPixelSize(Label, HeaderFontSize);
        SetFontBold(Label, true);
    }
    cbxPositionRunTime = new QCheckBox(QStringLiteral("Position Controls"), shp_ESC_Info);
    cbxPositionRunTime->setObjectName(QStringLiteral("cbxPositionRunTime"));
    Row->addWidget(lblESC_InfoTitle);
    Row->addWidget(lblESC, 1);
    Row->addWidget(cbxPositionRunTime);
}

// Returns a flat tool button. With Qt::TabFocus, a mouse click does not move focus onto the
// button; it is reached only by tabbing.
QToolButton* TfraESCCombos::CreateSpeedButton(QWidget* Parent, const QString& Name) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(Name);
    Button->setAutoRaise(true);
    Button->setFocusPolicy(Qt::TabFocus);
    // The style sheet's padding would leave no room for the image on a 23 x 22 button.
    Button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    return Button;
}

// The name group is not bound by BindGroup, which skips Eep_Name_ID; BindMiscNameAndLeds wires its
// edit and buttons by their fields instead.
void TfraESCCombos::CreateNameBox() {
    grb_Eep_Name = new QGroupBox(pnlSetupMain);
    grb_Eep_Name->setObjectName(QStringLiteral("grb_Eep_Name"));
    edt_Eep_Name = new QLineEdit(grb_Eep_Name);
    edt_Eep_Name->setObjectName(QStringLiteral("edt_Eep_Name"));
    sbtnUNDO_Eep_Name = CreateSpeedButton(grb_Eep_Name, QStringLiteral("sbtnUNDO_Eep_Name"));
    sbtnDEFAULT_Eep_Name = CreateSpeedButton(grb_Eep_Name, QStringLiteral("sbtnDEFAULT_Eep_Name"));
}

// Two row widgets hold the description labels, and LayoutControls stacks the rows at the bottom of
// the cell. lblESCMode and all three labels of the second row start with empty text.
void TfraESCCombos::CreateDescriptionBox() {
    grb_ESC_Description = new TTextColorGroupBox(pnlSetupMain);
    grb_ESC_Description->setObjectName(QStringLiteral("grb_ESC_Description"));
    const auto MakeRow = [this](const char* Name) {
        auto* Row = new QWidget(grb_ESC_Description);
        Row->setObjectName(QString::fromLatin1(Name));
        return Row;
    };
    const auto MakeLabel = [](QWidget* Row, const char* Name, const QString& Text) {
        auto* Label = new TTextColorLabel(Text, Row);
        Label->setObjectName(QString::fromLatin1(Name));
        SetFontPixelSize(Label, DescriptionFontSize);
        return Label;
    };
    lyt_ESC_Description1 = MakeRow("lyt_ESC_Description1");
    lblConfigAs = MakeLabel(lyt_ESC_Description1, "lblConfigAs", QStringLiteral("for"));
    lblESCMode = MakeLabel(lyt_ESC_Description1, "lblESCMode", QString());
    lblMotors = MakeLabel(lyt_ESC_Description1, "lblMotors", QStringLiteral("Motors"));
    lyt_ESC_Description2 = MakeRow("lyt_ESC_Description2");
    lblVorlek_header = MakeLabel(lyt_ESC_Description2, "lblVorlek_header", QString());
    lblVorlek_Revsion = MakeLabel(lyt_ESC_Description2, "lblVorlek_Revsion", QString());
    lblFirmwareRevision = MakeLabel(lyt_ESC_Description2, "lblFirmwareRevision", QString());
    SetFontBold(lblVorlek_header, true);
    SetFontBold(lblESCMode, true);
    SetFontBold(lblFirmwareRevision, true);
}

// Holds only the throttle calibration checkbox and its two buttons; BindMiscNameAndLeds tags the
// group with that checkbox's parameter ID.
void TfraESCCombos::CreateMiscBox() {
    grb_Misc = new QGroupBox(QStringLiteral("Misc"), pnlSetupMain);
    grb_Misc->setObjectName(QStringLiteral("grb_Misc"));
    cbx_Eep_Pgm_Enable_Throttle_Cal = new QCheckBox(grb_Misc);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setObjectName(
        QStringLiteral("cbx_Eep_Pgm_Enable_Throttle_Cal"));
    sbtnUNDO_Misc = CreateSpeedButton(grb_Misc, QStringLiteral("sbtnUNDO_Misc"));
    sbtnDEFAULT_Misc = CreateSpeedButton(grb_Misc, QStringLiteral("sbtnDEFAULT_Misc"));
}

// The value box with its label inside.
void TfraESCCombos::CreateValueBox(QGroupBox* Group, const QString& Name) {
    // Not rounded, which is the condition BindGroupChild uses to accept a box as the group's value
    // rectangle.
    auto* Box = new TShapeBox(false, Group);
    Box->setObjectName("shp_" + Name);
    // The label is a child of the box, not of the group, so BindGroupChild finds it through the
    // box's first child.
    auto* Label = new TTextColorLabel(Box);
    Label->setObjectName("lbl_" + Name);
    Label->setAlignment(Qt::AlignCenter);
}

// Builds slider, value box and both buttons with prefixes that BindGroupChild matches after
// lowercasing: scb_, shp_ with an inner lbl_, sbtnUNDO and sbtnDEFAULT.
QGroupBox* TfraESCCombos::CreateParamGroup(const QString& Name) {
    // The resource captions are the parameter names; the refresh puts the labels there.
    auto* Group = new TTextColorGroupBox(Name, pnlSetupMain);
    Group->setObjectName("grb_" + Name);
    auto* Bar = new QSlider(Qt::Horizontal, Group);
    Bar->setObjectName("scb_" + Name);
    CreateValueBox(Group, Name);
    CreateSpeedButton(Group, "sbtnUNDO_" + Name);
    // This one button of the form has no underscore after its prefix; binding by prefix finds it.
    const bool NoUnderscore = Name == QLatin1String("Eep_Pgm_Max_Acceleration");
    CreateSpeedButton(Group, (NoUnderscore ? "sbtnDEFAULT" : "sbtnDEFAULT_") + Name);
    return Group;
}

// The strip and the LED shapes are rounded, so BindGroupChild never takes them as the value
// rectangle; InitControls colors the strip and LayoutControls places them.
void TfraESCCombos::CreateLedGroup() {
    const QString Name = QStringLiteral("Eep_Pgm_LED_Control");
    grb_Eep_Pgm_LED_Control = new TTextColorGroupBox(Name, pnlSetupMain);
    grb_Eep_Pgm_LED_Control->setObjectName("grb_" + Name);
    shp_Eep_Pgm_LED_Control = new TShapeBox(true, grb_Eep_Pgm_LED_Control);
    shp_Eep_Pgm_LED_Control->setObjectName("shp_" + Name);
    for (int I = 1; I <= LedCount; ++I) {
        auto* Led = new TShapeBox(true, grb_Eep_Pgm_LED_Control);
        Led->setObjectName(QStringLiteral("lee_%1_%2").arg(Name).arg(I));
        Led->setCursor(Qt::PointingHandCursor);
        // Each label is a child of the strip, while each shape is a child of the group;
        // LayoutControls offsets the shapes so each sits under its label.
        auto* Label = new TTextColorLabel(QString::fromLatin1(_rsOff), shp_Eep_Pgm_LED_Control);
        Label->setObjectName(QStringLiteral("lbe_%1_%2").arg(Name).arg(I));
        Label->setAlignment(Qt::AlignCenter);
        Label->setCursor(Qt::PointingHandCursor);
        SetFontBold(Label, true);
        SetTextColor(Label, Black);
    }
    CreateSpeedButton(grb_Eep_Pgm_LED_Control, "sbtnUNDO_" + Name);
    CreateSpeedButton(grb_Eep_Pgm_LED_Control, "sbtnDEFAULT_" + Name);
}

// Has a value box but no slider; clicks on the group itself also open the editor through
// eventFilter.
void TfraESCCombos::CreateMusicGroup() {
    const QString Name = QStringLiteral("Eep_Note_Config");
    grb_Eep_Note_Config = new TTextColorGroupBox(Name, pnlSetupMain);
    grb_Eep_Note_Config->setObjectName("grb_" + Name);
    CreateValueBox(grb_Eep_Note_Config, Name);
    btnShowMusicEditor = new QPushButton(QStringLiteral("Music Editor"), grb_Eep_Note_Config);
    btnShowMusicEditor->setObjectName(QStringLiteral("btnShowMusicEditor"));
    connect(btnShowMusicEditor, &QPushButton::clicked, this, [this] { OpenMusicEditor(); });
    grb_Eep_Note_Config->installEventFilter(this);
    CreateSpeedButton(grb_Eep_Note_Config, "sbtnUNDO_" + Name);
    CreateSpeedButton(grb_Eep_Note_Config, "sbtnDEFAULT_" + Name);
}

// ---- Binding

void TfraESCCombos::InitControls() {
    // Help numbers are stored as a dynamic property under HelpContextProperty on each widget found
    // by name.
    for (const auto& [Name, Context] : HelpContexts) {
        if (QWidget* Widget = findChild<QWidget*>(QString::fromLatin1(Name)))
            Widget->setProperty(HelpContextProperty, Context);
    }
    if (QWidget* Hi = findChild<QWidget*>(QStringLiteral("grb_Eep_Pgm_Pwm_Frequency_Hi")))
        Hi->setProperty(HelpContextProperty, PwmFrequencyHiHelpContext);
    // Only group boxes directly under pnlSetupMain are bound; the name, misc and description
    // groups fail BindGroup's tests and are skipped there.
    for (QGroupBox* Group :
         pnlSetupMain->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        BindGroup(Group);
    BindMiscNameAndLeds();
    // The strip is rounded, so BindGroupChild never colors it; it is colored here instead.
    shp_Eep_Pgm_LED_Control->SetFill(ValueBoxFill);
    shp_Eep_Pgm_LED_Control->SetStroke(ValueBoxStroke);
    // Layout runs after binding because it sizes the controls it finds in ParamGroupAr.
    LayoutControls();
}

// Example: "grb_Eep_Pgm_Direction" lowercases to "grb_eep_pgm_direction", and mid(4) passes
// "eep_pgm_direction" to FindParameterByName. A name that does not map to a parameter gives
// Eep_Invalid_ID and is skipped.
void TfraESCCombos::BindGroup(QGroupBox* Group) {
    QString Name = AsciiLowerCase(Group->objectName());
    if (!StartsWith(Name, "grb_eep_"))
        return;
    const TVorlekParameterID ID = FindParameterByName(Name.mid(4));
    if (ID == Eep_Name_ID || ID == Eep_Invalid_ID)
        return;
    // Clears the entry first so that binding again leaves no pointer from an earlier pass.
    ParamGroupAr[ID] = {};
    ParamGroupAr[ID].GroupBox = Group;
    SetFontBold(Group, true);
    SetTag(Group, ID);
    // Each direct child carries the group's ID as its tag, so a handler can work out the parameter
    // from the sender alone.
    for (QWidget* Child : Group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        SetTag(Child, ID);
        BindGroupChild(Child, ID);
    }
}

// The tests run in order: slider first, then a bare label, then a non-rounded shp_ box whose first
// child may be the value label, then the two kinds of tool button. A child that matches none is
// left unbound.
void TfraESCCombos::BindGroupChild(QWidget* Child, TVorlekParameterID ID) {
    TVorlekParameterControlGroup& G = ParamGroupAr[ID];
    const QString Name = AsciiLowerCase(Child->objectName());
    if (auto* Bar = qobject_cast<QSlider*>(Child); Bar && StartsWith(Name, "scb_")) {
        G.scBar = Bar;
        connect(Bar, &QSlider::valueChanged, this, [this, Bar] { ParamControlChange(Bar); });
    } else if (StartsWith(Name, "lbl_")) {
        BindValueLabel(Child, ID);
    } else if (auto* Box = qobject_cast<TShapeBox*>(Child);
               Box && !Box->IsRounded() && StartsWith(Name, "shp_")) {
        G.Rect = Box;
        Box->SetFill(ValueBoxFill);
        Box->SetStroke(ValueBoxStroke);
        const QList<QWidget*> Inner =
            Box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Only the first direct child of the box is checked; CreateValueBox makes the label its
        // only child.
        if (!Inner.isEmpty() && StartsWith(AsciiLowerCase(Inner.first()->objectName()), "lbl_")) {
            SetTag(Inner.first(), ID);
            BindValueLabel(Inner.first(), ID);
        }
    } else if (auto* Button = qobject_cast<QToolButton*>(Child)) {
        // The prefixes have no underscore, so "sbtndefaulteep_pgm_max_acceleration" matches as
        // well. A tool button with neither prefix is not connected.
        if (StartsWith(Name, "sbtnundo")) {
            G.btnUndo = Button;
            Button->setToolTip(QString::fromLatin1(_rsUndoChanges));
            connect(Button, &QToolButton::clicked, this,
                    [this, Button] { UndoButtonClick(Button); });
        } else if (StartsWith(Name, "sbtndefault")) {
            G.btnDef = Button;
            Button->setToolTip(QString::fromLatin1(_rsRestoreFactoryDefaultValue));
            connect(Button, &QToolButton::clicked, this,
                    [this, Button] { DefaultButtonClick(Button); });
        }
    }
}

// Children that are not QLabel are ignored; the last label bound becomes the group's value label.
void TfraESCCombos::BindValueLabel(QWidget* Child, TVorlekParameterID ID) {
    auto* Label = qobject_cast<QLabel*>(Child);
    if (!Label)
        return;
    ParamGroupAr[ID].lbl = Label;
    SetFontBold(Label, true);
    SetTextColor(Label, Black);
}

void TfraESCCombos::BindMiscNameAndLeds() {
    SetTag(grb_Eep_Name, Eep_Name_ID);
    SetTag(edt_Eep_Name, Eep_Name_ID);
    // Every text change goes to ParamControlChange, and finishing the edit goes to
    // NameEditingFinished.
    connect(edt_Eep_Name, &QLineEdit::textChanged, this,
            [this] { ParamControlChange(edt_Eep_Name); });
    connect(edt_Eep_Name, &QLineEdit::editingFinished, this, [this] { NameEditingFinished(); });

    SetTag(grb_Misc, Eep_Pgm_Enable_Throttle_Cal_ID);
    SetTag(cbx_Eep_Pgm_Enable_Throttle_Cal, Eep_Pgm_Enable_Throttle_Cal_ID);
    // Calls Work(), so the manager must already be set.
    cbx_Eep_Pgm_Enable_Throttle_Cal->setToolTip(
        ConvertEscapes(Work().GetParameterHint(Eep_Pgm_Enable_Throttle_Cal_ID)));
    connect(cbx_Eep_Pgm_Enable_Throttle_Cal, &QCheckBox::toggled, this,
            [this] { cbx_Eep_Pgm_Enable_Throttle_CalChange(); });

    // Only the two name buttons get the name tag here; all four get their tooltip and click
    // handler.
    for (QToolButton* Button :
         {sbtnUNDO_Misc, sbtnDEFAULT_Misc, sbtnUNDO_Eep_Name, sbtnDEFAULT_Eep_Name}) {
        const bool IsUndo = Button == sbtnUNDO_Misc || Button == sbtnUNDO_Eep_Name;
        const bool IsName = Button == sbtnUNDO_Eep_Name || Button == sbtnDEFAULT_Eep_Name;
        if (IsName)
            SetTag(Button, Eep_Name_ID);
        Button->setToolTip(
            QString::fromLatin1(IsUndo ? _rsUndoChanges : _rsRestoreFactoryDefaultValue));
        if (IsUndo)
            connect(Button, &QToolButton::clicked, this,
                    [this, Button] { UndoButtonClick(Button); });
        else
            connect(Button, &QToolButton::clicked, this,
                    [this, Button] { DefaultButtonClick(Button); });
    }

    // Each LED shape reports its mouse-up with the button pressed, and each label is watched by
    // eventFilter for clicks. Each label gets the LED group's tag, which BindGroup set earlier.
    for (int I = 0; I < LedCount; ++I) {
        TShapeBox* Shape = ArLed[I].Shape;
        connect(Shape, &TShapeBox::MouseUp, this,
                [this, Shape](Qt::MouseButton Button) { LEDShapeMouseUp(Shape, Button); });
        ArLedLbl[I]->installEventFilter(this);
        ArLedLbl[I]->setToolTip(QStringLiteral("LED%1").arg(I + 1));
        SetTag(ArLedLbl[I], TagOf(grb_Eep_Pgm_LED_Control));
    }
}

// Clicks on the LED labels and the music group, which have no click signal of their own.
bool TfraESCCombos::eventFilter(QObject* Watched, QEvent* Event) {
    // Returning true consumes the event. A release or double-click on the music group opens the
    // editor, and a release on any LED label goes to ParamControlChange with that label as the
    // sender. Every other event goes to the base class.
    const QEvent::Type Type = Event->type();
    if (Watched == grb_Eep_Note_Config &&
        (Type == QEvent::MouseButtonRelease || Type == QEvent::MouseButtonDblClick)) {
        OpenMusicEditor();
        return true;
    }
    if (Type == QEvent::MouseButtonRelease &&
        std::find(ArLedLbl.begin(), ArLedLbl.end(), Watched) != ArLedLbl.end()) {
        ParamControlChange(Watched);
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---- Geometry

void TfraESCCombos::LayoutControls() {
    // One group's caption, at the cell font size, sets the size of every cell; the group always
    // exists because its name is in SliderGroupNames.
    QGroupBox* Measured = findChild<QGroupBox*>(QStringLiteral("grb_Eep_Pgm_Curr_Sense_Cal"));
    SetFontPixelSize(Measured, CellFontSize);
    const QFontMetrics Caption(Measured->font());
    const double W = Caption.horizontalAdvance(Measured->title());
    const double H = Caption.height();
    const QLabel* ValueLabel = ParamGroupAr[Eep_Pgm_Curr_Sense_Cal_ID].lbl;
    // Before binding has set a value label, the page's own font is measured instead.
    const double HX = QFontMetrics(ValueLabel ? ValueLabel->font() : font()).height();

    const int CellWidth = static_cast<int>(std::lround(W * WidthFactor)) + 1;
    int CellHeight = static_cast<int>(std::lround(H * HeightFactor));
    CellHeight = std::max(CellHeight, static_cast<int>(std::lround(H)) + 2 * ButtonHeight + 4);

    // Buttons line up on the right side with 4 px to spare beside a 23 px button, undo stacked
    // above default.
    const QPoint UndoPos(CellWidth - 27, CellHeight - 48);
    const QPoint DefaultPos(CellWidth - 27, CellHeight - 24);
    // Width left for content beside the buttons; for a 208 px cell this is 175.
    const int CW = CellWidth - 33;
    const int LH = static_cast<int>(std::lround(HX)) + 1;
    // Example with a cell height of 63 and HX of 15: ValueTop = 63 - 19 - 15 - 8 = 21 and LH = 16,
    // so the value box covers 21..37 and the slider covers 39..58.
    const int ValueTop = CellHeight - TrackBarHeight - static_cast<int>(std::lround(HX)) - 8;
    const int TrackTop = CellHeight - 24;
    const auto PlaceButtons = [&](QToolButton* Undo, QToolButton* Default) {
        if (Undo)
            Undo->setGeometry(QRect(UndoPos, QSize(ButtonWidth, ButtonHeight)));
        if (Default)
            Default->setGeometry(QRect(DefaultPos, QSize(ButtonWidth, ButtonHeight)));
    };

    // Pitch is the cell plus a 5 px gap across and 3 px down. A 208 x 63 cell gives columns at 5,
    // 218, 431, 644 and rows at 33, 99, 165 and onward.
    FRowLen = CellWidth + 5;
    FRowHeight = CellHeight + 3;
    for (int C = 0; C < GridColCount; ++C)
        GColPos[C] = FirstColumnX + C * FRowLen;
    for (int R = 0; R < GridRowCount; ++R)
        GRowPos[R] = HeaderHeight + R * FRowHeight;

    for (QGroupBox* Box : {grb_Eep_Name, grb_ESC_Description, grb_Misc}) {
        SetFontPixelSize(Box, CellFontSize);
        SetFontBold(Box, true);
        Box->resize(CellWidth, CellHeight);
    }
    PlaceButtons(sbtnUNDO_Eep_Name, sbtnDEFAULT_Eep_Name);
    const int EditHeight = edt_Eep_Name->sizeHint().height();
    edt_Eep_Name->setGeometry(LeftMargin, CellHeight - EditHeight - 6, CW, EditHeight);
    PlaceButtons(sbtnUNDO_Misc, sbtnDEFAULT_Misc);
    const QSize Check = cbx_Eep_Pgm_Enable_Throttle_Cal->sizeHint();
    cbx_Eep_Pgm_Enable_Throttle_Cal->setGeometry(
        LeftMargin, grb_Misc->height() - Check.height() - 3, CW, Check.height());
    const int MusicButtonHeight = btnShowMusicEditor->sizeHint().height();
    btnShowMusicEditor->setGeometry(LeftMargin, CellHeight - MusicButtonHeight - 2, CW,
                                    MusicButtonHeight);

    // Only entries filled by BindGroup have a group box; the rest are skipped.
    for (TVorlekParameterControlGroup& G : ParamGroupAr) {
        if (!G.GroupBox)
            continue;
        SetFontPixelSize(G.GroupBox, CellFontSize);
        G.GroupBox->resize(CellWidth, CellHeight);
        if (G.Rect) {
            G.Rect->setGeometry(LeftMargin, ValueTop, CW, LH);
            // The label is sized only when it sits inside the value box, in the box's own
            // coordinates.
            if (G.lbl && G.lbl->parentWidget() == G.Rect)
                G.lbl->setGeometry(0, 0, CW, LH);
        }
        if (G.scBar)
            G.scBar->setGeometry(LeftMargin, TrackTop, CW, TrackBarHeight);
        PlaceButtons(G.btnUndo, G.btnDef);
    }

    // The strip keeps its current width and moves only to the value row.
    shp_Eep_Pgm_LED_Control->setGeometry(LeftMargin, ValueTop, shp_Eep_Pgm_LED_Control->width(),
                                         LH);
    for (int I = 0; I < LedCount; ++I) {
        const int X = 2 + I * (LedLabelWidth + 4);
        ArLedLbl[I]->setGeometry(X, 0, LedLabelWidth, LH);
        // Labels use strip coordinates and shapes use group coordinates, so LeftMargin lines each
        // shape up under its label.
        ArLed[I].Shape->setGeometry(LeftMargin + X, TrackTop, LedLabelWidth, TrackBarHeight);
    }

    // The two description rows stack at the bottom of the cell, the first above the second.
    const int DescRowHeight = QFontMetrics(lblVorlek_header->font()).height() + 2;
    lyt_ESC_Description1->setGeometry(0, CellHeight - 2 * DescRowHeight - 6, CellWidth,
                                      DescRowHeight);
    lyt_ESC_Description2->setGeometry(0, CellHeight - DescRowHeight - 4, CellWidth, DescRowHeight);
}

// Throws for a cell outside 1..4 by 1..9. With Check, a cell held by a different, valid parameter
// only raises a warning; the group is moved anyway.
void TfraESCCombos::PlaceGroup(int Col, int Row, QGroupBox* Group, bool Check) {
    if (Col < 1 || Col > GridColCount || Row < 1 || Row > GridRowCount)
        throw std::out_of_range("Col/Row exceed matrix");
    if (Check) {
        const TVorlekParameterID Found = FindParamAtCell(Col, Row);
        if (Found != Eep_Invalid_ID && Found != TagOf(Group) && Work().IsParameterValid(Found))
            ShowWarningMsg(QStringLiteral("Col/Row occupied in matrix"));
    }
    Group->move(ColPos(Col), RowPos(Row));
}

// Matches positions exactly against the current grid, so groups placed under an earlier layout do
// not match. When several groups share a cell, the lowest ID wins.
TVorlekParameterID TfraESCCombos::FindParamAtCell(int Col, int Row) const {
    const QPoint Cell(ColPos(Col), RowPos(Row));
    for (int Id = 0; Id < VorlekParameterCount; ++Id) {
        const QGroupBox* Group = ParamGroupAr[Id].GroupBox;
        if (Group && Group->pos() == Cell)
            return static_cast<TVorlekParameterID>(Id);
    }
    return Eep_Invalid_ID;
}

// ---- The manager's state

TVorlek& TfraESCCombos::Work() const {
    // Dereferences the manager's working set; valid only after Init.
    return *Fifm->VorlekWork();
}

TVorlek& TfraESCCombos::Stored() const {
    return *Fifm->VorlekStored();
}

int TfraESCCombos::CurrentESCNum() const {
    return Fifm->CurrentESCNum();
}

TConnectionMode TfraESCCombos::CurrentConnectionMode() const {
    // Connection mode of the ESC the manager currently has selected.
    return Fifm->ESCrec(Fifm->CurrentESCNum()).ConnectionMode;
}
