#include "operations/manager/setup_file_section.h"

#include "foundation/constants.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/mem_ini_file.h"
#include "foundation/util/string_format.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Written for other tools only; a reader does not use it.
const QString ModeKey = QStringLiteral("Eep_ESC_Mode");
// Older files name these two keys so; they count only where the current key is absent.
const QString OldNameKey = QStringLiteral("Name");
const QString OldLayoutKey = QStringLiteral("Eep_QESC_Layout");

// The id ranges of the file in their written order: revisions, settings, hardware capabilities.
constexpr int FirstRevisionId = Eep_FW_Main_Revision_ID;
constexpr int LastRevisionId = Eep_Layout_Revision_ID;
constexpr int FirstSettingId = Eep_Pgm_Direction_ID;
constexpr int LastSettingId = Eep_Pgm_Pwm_Frequency_Hi_ID;
constexpr int FirstCapabilityId = Eep_FlashCounter_ID;
constexpr int LastCapabilityId = Eep_Nondamped_Capable_ID;

constexpr uint32_t MaxByteValue = 0xFF;
constexpr uint32_t MaxWordValue = 0xFFFF;

QString KeyOf(int Id) {
    return GetParameterName(static_cast<TVorlekParameterID>(Id));
}

// The number as the file stores it: a one-byte parameter as its low byte.
uint16_t FileValueOf(const TVorlek& V, TVorlekParameterID ID) {
    const uint16_t Value = V.GetParameterValue(ID);
    return GetParameterSize(ID) == 1 ? (Value & MaxByteValue) : Value;
}

// Only the digits 0-9: a sign, a blank or a control character inside makes no number here.
bool IsDecimalDigits(const QString& Text) {
    return !Text.isEmpty() &&
           std::all_of(Text.begin(), Text.end(), [](QChar C) { return C >= u'0' && C <= u'9'; });
}

// A text of the file as a message shows it: control characters readable, and cut short, so a
// huge value does not make a huge message.
QString ShownValue(const QString& Text) {
    constexpr qsizetype MaxShown = 32;
    QString Shown;
    for (const QChar C : QStringView(Text).left(MaxShown))
        Shown += C.unicode() < u' ' ? CharToDisplayString(static_cast<uint8_t>(C.unicode()))
                                    : QString(C);
    return Text.size() > MaxShown ? Shown + QStringLiteral("...") : Shown;
}

bool IsKnownKey(const QString& Key) {
    const TVorlekParameterID ID = FindParameterByName(Key);
    return ID != Eep_Invalid_ID || Key.compare(ModeKey, Qt::CaseInsensitive) == 0 ||
           Key.compare(OldNameKey, Qt::CaseInsensitive) == 0 ||
           Key.compare(OldLayoutKey, Qt::CaseInsensitive) == 0;
}

// Reads one section; each step answers false, with Error set, when the section is damaged.
class TSectionReader {
  public:
    TSectionReader(const TMemIniFile& Ini, uint8_t ESCNum, TVorlek& T, QString& Error)
        : FIni(Ini), FSection(SetupFileSectionName(ESCNum)), FT(T), FError(Error) {}

    bool Run() {
        for (const QString& Key : FIni.ReadSection(FSection))
            if (!IsKnownKey(Key))
                return Damaged(FormatStr(QStringLiteral("unknown key \"%s\""), {ShownValue(Key)}));
        if (!ReadName())
            return false;
        const QString LayoutKey = KeyOf(Eep_ESC_Layout_ID);
        // A layout without a readable name could not be written to a file again.
        if (!FT.SetLayout(TextOrOld(LayoutKey, OldLayoutKey)) || FT._Eep_ESC_Layout().isEmpty())
            return Damaged(FormatStr(QStringLiteral("no ESC layout in key \"%s\""), {LayoutKey}));
        // What counts as present depends on the revisions, and which settings exist on the
        // hardware capabilities: they are read first.
        for (int Id = FirstRevisionId; Id <= LastRevisionId; ++Id)
            if (FT.IsParameterValid(static_cast<TVorlekParameterID>(Id)) && !ReadNumber(Id, false))
                return false;
        for (int Id = FirstCapabilityId; Id <= LastCapabilityId; ++Id)
            if (FT.IsParameterExisting(static_cast<TVorlekParameterID>(Id)) &&
                !ReadNumber(Id, false))
                return false;
        for (int Id = FirstSettingId; Id <= LastSettingId; ++Id)
            if (FT.IsParameterValid(static_cast<TVorlekParameterID>(Id)) && !ReadNumber(Id, true))
                return false;
        return !FT.IsParameterExisting(Eep_Note_Array_ID) || ReadTune();
    }

  private:
    bool Damaged(const QString& Why) {
        FError = FormatStr(QStringLiteral("Setup file \"%s\", section [%s]: %s"),
                           {FIni.FileName(), FSection, Why});
        return false;
    }

    // The key itself, or the older key when only that one is there.
    QString KeyOrOld(const QString& Key, const QString& OldKey) const {
        return FIni.ValueExists(FSection, Key) || !FIni.ValueExists(FSection, OldKey) ? Key
                                                                                      : OldKey;
    }

    QString TextOrOld(const QString& Key, const QString& OldKey) const {
        return FIni.ReadString(FSection, KeyOrOld(Key, OldKey), QString());
    }

    // The writer writes every key the section's revision and hardware have (the tune only when
    // the ESC's notes make a script, and it reports when they do not), so a missing one means
    // the section was cut or edited.
    bool Missing(const QString& Key) {
        return Damaged(FormatStr(QStringLiteral("key \"%s\" is missing"), {Key}));
    }

    // A name longer than the ESC's field would be cut, so the ESC would not get what the file
    // says.
    bool ReadName() {
        const QString Key = KeyOrOld(KeyOf(Eep_Name_ID), OldNameKey);
        if (!FIni.ValueExists(FSection, Key))
            return Missing(Key);
        const QString Name = FIni.ReadString(FSection, Key, QString());
        const int Length = TVorlek::NameFieldLength(Name);
        if (Length > ESC_NameSize)
            return Damaged(FormatStr(QStringLiteral("key \"%s\" holds a name of %d bytes, more "
                                                    "than the %d bytes of the ESC's name"),
                                     {Key, Length, ESC_NameSize}));
        FT.Set_Eep_Name(Name);
        return true;
    }

    bool ReadNumber(int Id, bool CheckRange) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        const QString Key = KeyOf(Id);
        if (!FIni.ValueExists(FSection, Key))
            return Missing(Key);
        const QString Text = FIni.ReadString(FSection, Key, QString());
        const uint32_t Limit = GetParameterSize(ID) == 1 ? MaxByteValue : MaxWordValue;
        bool Ok = IsDecimalDigits(Text);
        const uint32_t Parsed = Ok ? Text.toUInt(&Ok, 10) : 0;
        if (!Ok || Parsed > Limit)
            return Damaged(FormatStr(QStringLiteral("key \"%s\" holds \"%s\", not a number "
                                                    "from 0 to %u"),
                                     {Key, ShownValue(Text), Limit}));
        const auto Value = static_cast<uint16_t>(Parsed);
        // An ESC's own default may lie outside the range offered; its files stay readable.
        if (CheckRange && !FT.IsParameterValueInRange(ID, Value) &&
            Value != FT.GetParameterValueDefault(ID))
            return Damaged(FormatStr(QStringLiteral("key \"%s\" holds %u, outside its range "
                                                    "%u to %u"),
                                     {Key, Value, FT.GetParameterMin(ID), FT.GetParameterMax(ID)}));
        FT.SetParameterValue(ID, Value);
        return true;
    }

    // The tune as a script; an empty script is the empty tune.
    bool ReadTune() {
        const QString Key = KeyOf(Eep_Note_Array_ID);
        if (!FIni.ValueExists(FSection, Key))
            return Missing(Key);
        const QString Script = FIni.ReadString(FSection, Key, QString());
        if (Script.isEmpty()) {
            FT.Set_Eep_Note_Array(DEFAULT32_Eep_Note_Array);
            return true;
        }
        TEep_Note_Array Notes{};
        if (!ParseMusicScript(Script, 0, 0, Notes, nullptr, 0, false))
            return Damaged(FormatStr(QStringLiteral("key \"%s\" holds no valid tune"), {Key}));
        FT.Set_Eep_Note_Array(Notes);
        return true;
    }

    const TMemIniFile& FIni;
    const QString FSection;
    TVorlek& FT;
    QString& FError;
};

}  // namespace

QString SetupFileSectionName(uint8_t ESCNum) {
    return FormatStr(QStringLiteral("ESC%d"), {ESCNum});
}

std::unique_ptr<TMemIniFile> OpenSetupFile(const QString& FileName, QString& Error) {
    if (QFileInfo(FileName).isFile()) {
        QFile File(FileName);
        if (!File.open(QIODevice::ReadOnly)) {
            Error = FormatStr(QStringLiteral("Cannot open setup file \"%s\". %s"),
                              {FileName, File.errorString()});
            return nullptr;
        }
        QStringDecoder Utf8(QStringConverter::Utf8);
        const QString Text = Utf8.decode(File.readAll());
        if (Utf8.hasError()) {
            Error = FormatStr(QStringLiteral("Setup file \"%s\" is not UTF-8 text."), {FileName});
            return nullptr;
        }
    }
    try {
        auto Ini = std::make_unique<TMemIniFile>(FileName);
        Ini->SetWriteByteOrderMark(true);
        return Ini;
    } catch (const EIniFileError& E) {
        Error = E.Message();
        return nullptr;
    }
}

void WriteSetupSection(TMemIniFile& Ini, uint8_t ESCNum, const TVorlek& V) {
    const QString Section = SetupFileSectionName(ESCNum);
    // Keys of an earlier save that no longer apply must not stay behind.
    Ini.EraseSection(Section);
    Ini.WriteString(Section, KeyOf(Eep_Name_ID), V.IsFlashFailed() ? QString() : V._Eep_Name());
    Ini.WriteString(Section, KeyOf(Eep_ESC_Layout_ID), V._Eep_ESC_Layout());
    Ini.WriteInteger(Section, ModeKey, V.ESC_Mode());
    for (int Id = FirstRevisionId; Id <= LastSettingId; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (V.IsParameterValid(ID))
            Ini.WriteInteger(Section, KeyOf(Id), FileValueOf(V, ID));
    }
    for (int Id = FirstCapabilityId; Id <= LastCapabilityId; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (V.IsParameterExisting(ID))
            Ini.WriteInteger(Section, KeyOf(Id), FileValueOf(V, ID));
    }
    QString Script;
    if (V.IsParameterExisting(Eep_Note_Array_ID) &&
        MusicNotesToScript(V._Eep_Note_Array(), false, false, Script))
        Ini.WriteString(Section, KeyOf(Eep_Note_Array_ID), Script);
}

TSetupSectionRead ReadSetupSection(const TMemIniFile& Ini, uint8_t ESCNum, TVorlek& T,
                                   QString& Error) {
    if (!Ini.SectionExists(SetupFileSectionName(ESCNum)))
        return TSetupSectionRead::Missing;
    return TSectionReader(Ini, ESCNum, T, Error).Run() ? TSetupSectionRead::Read
                                                       : TSetupSectionRead::Damaged;
}

QString FirstSettingOutOfRange(const TVorlek& Original, const TVorlek& Merged) {
    for (int Id = FirstSettingId; Id <= LastSettingId; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (!Merged.IsParameterValid(ID))
            continue;
        const uint16_t Value = Merged.GetParameterValue(ID);
        if (Value != Original.GetParameterValue(ID) && !Merged.IsParameterValueInRange(ID, Value))
            return FormatStr(
                QStringLiteral("key \"%s\" would set %u, outside this ESC's range "
                               "%u to %u"),
                {KeyOf(Id), Value, Merged.GetParameterMin(ID), Merged.GetParameterMax(ID)});
    }
    return QString();
}
