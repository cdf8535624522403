/*
 * Builds and serves the overview grid's content from the interface manager's stored ESC settings.
 * Rebuild resets the model, reads the slot count and the master slot, and collects rows from each
 * slot whose settings were read successfully. Rows are kept unique by caption, so a parameter
 * shown by several ESCs has one row. Column 0 holds the row captions and columns 1 to MaxEscNum
 * one slot each. data recomputes text, bold, shade and hint through CellText, IsBold,
 * DiffersFromMaster and Hint on each request, so only the row list and the two slot numbers are
 * kept between calls.
 */
#include "pages/overview/esc_table_model.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/music/music_codec.h"
#include "foundation/util/string_format.h"
#include "operations/manager/interface_manager.h"

#include <QColor>
#include <QFont>

namespace {

constexpr QRgb LightGrey = 0xFFD3D3D3;
constexpr QRgb LightYellow = 0xFFFFFFE0;
constexpr QRgb LightCyan = 0xFFE0FFFF;
// Fixed row indices: the first AddRowsOf call after the list is cleared adds name, layout,
// revision and mode as rows 0 to 3. CellText answers rows 1 to 3 by these numbers, because those
// rows carry Eep_Invalid_ID.
constexpr int LayoutRow = 1;
constexpr int RevisionRow = 2;
constexpr int ModeRow = 3;
// FormatStr fills the first %s with the parameter's own hint and the second with the cell's
// displayed text, below a row of underscores.
const char* const ValueHintFormat = "%s\\n______________________________\\n\\nCurrent value: %s";

// Answers every box with its default button without showing it.
class TSilentMsgDialogs : public IMsgDialogBackEnd {
  public:
    // Installs itself as the message-box back end when constructed and puts the previous one back
    // when destroyed, so it acts only while an instance lives. Copying is deleted so that the
    // restore happens exactly once.
    TSilentMsgDialogs() : FPrevious(SetMsgDialogBackEnd(this)) {}
    ~TSilentMsgDialogs() override { SetMsgDialogBackEnd(FPrevious); }
    TSilentMsgDialogs(const TSilentMsgDialogs&) = delete;
    TSilentMsgDialogs& operator=(const TSilentMsgDialogs&) = delete;
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        return ModalResultOf(Request.Default);
    }
    // An input box counts as cancelled: it returns false and leaves the text as it was given.
    bool ShowInputBox(const QString&, const QString&, QString&) override { return false; }

  private:
    IMsgDialogBackEnd* FPrevious;
};

// The grid asks for this text on every repaint: a note byte the codec cannot read must not open
// an error box each time, so the script is shown as far as it goes, with the codec's marks.
QString MusicScriptOf(const TVorlek& V) {
    // Lives only for the one conversion, so boxes raised elsewhere still show.
    const TSilentMsgDialogs Silent;
    QString Script;
    MusicNotesToScript(V._Eep_Note_Array(), true, true, Script);
    return Script;
}

}  // namespace

// Resetting the model around the whole rebuild makes attached views drop every cached row and
// column at once. A null manager gives zero slots and so no rows.
void TESCTableModel::Rebuild(TVorlekInterfaceManager* Manager) {
    beginResetModel();
    Fifm = Manager;
    ParamArr.clear();
    FMaxEscNum = Manager ? Manager->GetMaxESCNumToCheck() : 0;
    FMasterNum = Manager ? Manager->GetESCSelectedMasterOrFirstTarget() : 0;
    // Slots are 1-based. A slot whose settings were not read adds no rows but still has its
    // column.
    for (int Slot = 1; Slot <= FMaxEscNum; ++Slot) {
        if (const TVorlek* V = ReadSettings(Slot))
            AddRowsOf(*V);
    }
    endResetModel();
}

// Rows come in a fixed order: name, layout, revision, mode, then each valid parameter from
// direction to high PWM frequency in ID order, then the tune. An ESC read later that has
// parameters the earlier ones lacked appends those rows at the end, after the tune row.
void TESCTableModel::AddRowsOf(const TVorlek& V) {
    AddRow(GetParameterLabel(Eep_Name_ID), Eep_Name_ID);
    AddRow(GetParameterLabel(Eep_ESC_Layout_ID), Eep_Invalid_ID);
    AddRow(QStringLiteral("Vorlek Rev."), Eep_Invalid_ID);
    AddRow(QStringLiteral("Mode"), Eep_Invalid_ID);
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (V.IsParameterValid(ID))
            AddRow(GetParameterLabel(ID), ID);
    }
    if (V.IsParameterValid(Eep_Note_Array_ID))
        AddRow(GetParameterLabel(Eep_Note_Array_ID), Eep_Note_Array_ID);
}

// Rows are unique by caption. A later ESC's row whose caption already exists is skipped, so two
// IDs with the same label share one row, which keeps the first ID.
void TESCTableModel::AddRow(const QString& Caption, TVorlekParameterID ID) {
    if (IndexOfRowCaption(Caption) < 0)
        ParamArr.push_back({ID, Caption});
}

int TESCTableModel::IndexOfRowCaption(const QString& Caption) const {
    for (size_t I = 0; I < ParamArr.size(); ++I) {
        if (ParamArr[I].Caption == Caption)
            return static_cast<int>(I);
    }
    return -1;
}

// A row out of range gives Eep_Invalid_ID, which callers treat as "no parameter in this row".
TVorlekParameterID TESCTableModel::GetRowParam(int Row) const {
    return Row >= 0 && Row < static_cast<int>(ParamArr.size()) ? ParamArr[Row].ID : Eep_Invalid_ID;
}

// Null unless a manager is set, Slot lies in 1 to min(FMaxEscNum, ESCSlotCount), and the stored
// settings report _SetupReadSuccess. Every cell of an unread slot's column is therefore empty.
const TVorlek* TESCTableModel::ReadSettings(int Slot) const {
    if (!Fifm || Slot < 1 || Slot > FMaxEscNum || Slot > static_cast<int>(ESCSlotCount))
        return nullptr;
    const TVorlek* V = Fifm->Vorlek_stored(static_cast<uint8_t>(Slot));
    return V && V->ReadSettingResult() == _SetupReadSuccess ? V : nullptr;
}

// Bounded only by ESCSlotCount, not by FMaxEscNum. Returns the address of the manager's record.
const TESCrec* TESCTableModel::SlotRecord(int Slot) const {
    if (!Fifm || Slot < 1 || Slot > static_cast<int>(ESCSlotCount))
        return nullptr;
    return &Fifm->ESCrec(static_cast<uint8_t>(Slot));
}

int TESCTableModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(ParamArr.size());
}

int TESCTableModel::columnCount(const QModelIndex& Parent) const {
    // One caption column plus one column per slot. Zero without a manager.
    return Parent.isValid() || !Fifm ? 0 : FMaxEscNum + 1;
}

Qt::ItemFlags TESCTableModel::flags(const QModelIndex&) const {
    // Read only, and no cell can be selected.
    return Qt::ItemIsEnabled;
}

// Column 0 is the caption column. For the other columns the slot's settings are looked up first,
// so an unread slot gives empty text in every row, the name row included.
QString TESCTableModel::CellText(int Col, int Row) const {
    if (Col == 0)
        return Row >= 0 && Row < static_cast<int>(ParamArr.size()) ? ParamArr[Row].Caption
                                                                   : QString();
    const TVorlek* V = ReadSettings(Col);
    if (!V)
        return QString();
    switch (Row) {
        case LayoutRow:
            return V->_Eep_ESC_Layout();
        case RevisionRow:
            return V->FirmwareRevStr();
        case ModeRow:
            return V->GetModeString();
        default:
            break;
    }
    const TVorlekParameterID ID = GetRowParam(Row);
    // A parameter this ESC does not have shows empty, even when another ESC added the row.
    if (ID == Eep_Invalid_ID || !V->IsParameterValid(ID))
        return QString();
    if (ID == Eep_Name_ID)
        return V->_Eep_Name();
    // The tune goes through MusicScriptOf, so a repaint never opens a message box.
    if (ID == Eep_Note_Array_ID)
        return MusicScriptOf(*V);
    return V->GetParameterValueDesc(ID, V->GetParameterValue(ID));
}

// Bold only in slot columns with read settings, only for rows whose ID lies in the direction to
// high PWM frequency range, and only when the value is not its default.
bool TESCTableModel::IsBold(int Col, int Row) const {
    const TVorlek* V = Col > 0 ? ReadSettings(Col) : nullptr;
    const TVorlekParameterID ID = GetRowParam(Row);
    return V && ID >= Eep_Pgm_Direction_ID && ID <= Eep_Pgm_Pwm_Frequency_Hi_ID &&
           !V->IsParameterValueDefault(ID);
}

// Compared as displayed texts: a difference the value text hides is no difference to the user.
bool TESCTableModel::DiffersFromMaster(int Col, int Row) const {
    // No shade when the column has no read settings, is the master itself, no master is set (0),
    // or the master's settings were not read.
    const TVorlek* V = Col > 0 ? ReadSettings(Col) : nullptr;
    if (!V || Col == FMasterNum || FMasterNum == 0 || !ReadSettings(FMasterNum))
        return false;
    const TVorlekParameterID ID = GetRowParam(Row);
    if (ID == Eep_Name_ID)
        return false;
    // Rows 0 to 3 skip the validity test because rows 1 to 3 carry Eep_Invalid_ID. Past them, a
    // parameter this ESC lacks is not compared.
    if (Row > ModeRow && !V->IsParameterValid(ID))
        return false;
    return CellText(FMasterNum, Row) != CellText(Col, Row);
}

// Hints appear only in slot columns and existing rows. Row 0 shows the slot record's TableHint,
// but only when there are more rows than the name row. Rows 1 and 2 get no hint. The mode row
// passes the row test but has Eep_Invalid_ID, so it gets none either.
QString TESCTableModel::Hint(int Col, int Row) const {
    if (Col < 1 || Col > FMaxEscNum || Row < 0 || Row >= rowCount())
        return QString();
    if (Row == 0) {
        const TESCrec* Rec = SlotRecord(Col);
        return Rec && rowCount() > 1 ? Rec->TableHint : QString();
    }
    const TVorlek* V = ReadSettings(Col);
    const TVorlekParameterID ID = GetRowParam(Row);
    if (Row < ModeRow || !V || ID == Eep_Invalid_ID || !V->IsParameterValid(ID))
        return QString();
    return FormatStr(ValueHintFormat, {V->GetParameterHint(ID), CellText(Col, Row)});
}

QVariant TESCTableModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid())
        return {};
    const int Col = Index.column();
    const int Row = Index.row();
    switch (Role) {
        case Qt::DisplayRole:
            return CellText(Col, Row);
        case Qt::FontRole: {
            QFont Font;
            Font.setBold(IsBold(Col, Row));
            return Font;
        }
        case Qt::BackgroundRole:
            // Grey for the caption column, cyan where the value differs from the master, yellow
            // otherwise.
            return QColor::fromRgba(Col == 0                      ? LightGrey
                                    : DiffersFromMaster(Col, Row) ? LightCyan
                                                                  : LightYellow);
        case Qt::ToolTipRole: {
            const QString Text = Hint(Col, Row);
            // An empty hint becomes an invalid QVariant, so the view shows no tooltip.
            return Text.isEmpty() ? QVariant() : QVariant(Text);
        }
        default:
            return {};
    }
}

QVariant TESCTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // Vertical headers and the caption column's section get empty display text and nothing for
    // other roles.
    if (Orientation != Qt::Horizontal || Section < 1)
        return Role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    const TESCrec* Rec = SlotRecord(Section);
    if (!Rec)
        return {};
    bool IsNumber = false;
    // A caption that parses as a nonzero integer, for example "3", is shown as "ESC#3" in the
    // smaller number font. "0" or a letter such as "A" is shown as it is, in the text font.
    const int Number = Rec->ButtonCaption.toInt(&IsNumber);
    const bool NumberCaption = IsNumber && Number != 0;
    switch (Role) {
        case Qt::DisplayRole:
            return NumberCaption ? "ESC#" + Rec->ButtonCaption : Rec->ButtonCaption;
        case Qt::ForegroundRole:
            return QColor::fromRgba(Rec->ButtonFontColor);
        case Qt::FontRole: {
            QFont Font;
            Font.setPixelSize(NumberCaption ? HeaderNumberFontSize : HeaderTextFontSize);
            return Font;
        }
        default:
            return {};
    }
}
