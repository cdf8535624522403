/*
 * Builds the list of firmware images that can be flashed, and loads them. InitFirmware clears the
 * list, scans the HEX folder, sorts, and loads the parameter defaults. AddServerHexFileList later
 * merges one entry per "name{hash}" line of the server's list file, and
 * RemoveServerHexFilesFromList drops those entries again. Entries are keyed by layout, ESC mode
 * and revision, so a later file with the same key overwrites the earlier entry. A local image is
 * read from disk on each load; a server image comes from an in-memory copy younger than
 * ServerCacheSeconds or from a fresh download, and both are checked against the listed MD5 text.
 */
#include "operations/firmware/firmware_hex_files.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/firmware_revision.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "operations/firmware/md5_digest.h"
#include "operations/hex/file_stream.h"
#include "operations/hex/hex_file.h"
#include "operations/hex/hex_file_prompt.h"
#include "operations/server/server_settings.h"
#include "operations/server/wall_clock.h"
#include "operations/server/web_handler.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// Server file names are the layout, then this mark, then the revision and ".hex"; the mark is
// searched for in the lowercased name.
const QString MultiMark = QStringLiteral("_multi_");
const QString HexSuffix = QStringLiteral(".hex");
// Below this a server name holds no revision of this firmware family.
constexpr int32_t MinServerRevision = 3200;
constexpr int32_t TestRevisionModulus = 10;

// A revision not divisible by ten counts as a test build: 3251 is one, 3250 is not.
bool IsTestRevision(int32_t Rev) {
    return Rev % TestRevisionModulus != 0;
}

// Server entries are told from local ones only by a non-empty server file name.
bool IsServerEntry(const TVorlekResource& Entry) {
    return !Entry.ServerFileName.isEmpty();
}

// The image of a HEX file without asking anyone; empty (with a log line) when it does not read.
QByteArray QuietHexFileImage(const QString& FileName) {
    // Read and parse failures are logged and give an empty image, which the caller counts as
    // skipped, so one bad file does not stop the scan.
    try {
        const THexReadResult Result = ReadHexRecords(ReadFileToBytes(FileName));
        if (!Result.Ok()) {
            LogAddLnRed(FormatStr("Skipped \"%s\": %s", {FileName, Result.ErrorText()}));
            return {};
        }
        return HexRecordsToBin(Result.Records);
    } catch (const EMessageError<>& Error) {
        LogAddLnRed(FormatStr("Skipped \"%s\": %s", {FileName, Error.Message()}));
        return {};
    }
}

// A local entry's file is read anew every time; one gone or unreadable since the scan is named
// with the system's reason.
QByteArray LocalHexText(const QString& FileName) {
    // Unlike the scan, a failed read here goes to ShowErrorAndAbort with the stream error's
    // message.
    try {
        return ReadFileToBytes(FileName);
    } catch (const EFileStreamError& Error) {
        ShowErrorAndAbort(Error.Message());
    }
}

}  // namespace

// FGetServerFile is declared before FDefaults, so it copies the parameter before FDefaults
// receives it by move, and both hold the function.
TFirmwareHexFiles::TFirmwareHexFiles(const QString& HexPath, const QString& DefaultsFolder,
                                     TGetServerFile GetServerFile)
    : FHexPath(HexPath),
      FGetServerFile(GetServerFile),
      FDefaults(DefaultsFolder, std::move(GetServerFile)) {}

// The server flag is cleared so the next AddServerHexFileList fetches again. FIsInitialized is set
// only at the end, so AddServerHexFileList refuses until a scan has run; the result is always
// true.
bool TFirmwareHexFiles::InitFirmware() {
    ClearHexList();
    FIsServerHexFileListAdded = false;
    ScanExternalHexFilesToList();
    SortHexList();
    {
        // Log output of the defaults load is paused while logging is on and Loglevel is 1 or less,
        // and it resumes when the scope ends.
        TLogPauseScope Pause(LogIsOn() && Loglevel <= 1);
        FDefaults.LoadOrRebuild();
    }
    FIsInitialized = true;
    return true;
}

void TFirmwareHexFiles::ClearHexList() {
    FHexList.clear();
    FIsInitialized = false;
}

void TFirmwareHexFiles::ScanExternalHexFilesToList() {
    // A missing path, or one that is not a directory, leaves the list as it is and logs nothing.
    if (!QFileInfo(FHexPath).isDir())
        return;
    LogAdd("Check Vorlek32 ext. Hex files: ");
    LogBeginGroup();
    const int64_t Start = GetTickCount();
    // Tallies by the integer value of each TAddHexFileResult: new, skipped and replaced.
    int Counts[3] = {0, 0, 0};
    // Name filters match regardless of case, so "X.HEX" is found like "x.hex".
    QDirIterator Files(FHexPath, {"*.hex"}, QDir::Files, QDirIterator::Subdirectories);
    QStringList Names;
    while (Files.hasNext())
        Names << Files.next();
    // Sorting the paths fixes the scan order, so among files with the same layout, mode and
    // revision, the last path in sort order is the one kept.
    Names.sort();
    for (const QString& Name : Names) {
        // Any name containing "_BOOT." in any case is passed over and not counted at all.
        if (Name.toUpper().contains("_BOOT."))
            continue;
        ++Counts[static_cast<int>(AddExternalHexFileToList(Name))];
    }
    LogAdd("Time elapsed (ms): ");
    LogAddBlue(QString::number(GetTickCount() - Start));
    LogAdd(" Found new: ");
    LogAddGreen(QString::number(Counts[static_cast<int>(TAddHexFileResult::_AddNew)]));
    if (Counts[static_cast<int>(TAddHexFileResult::_AddSkipped)] > 0) {
        LogAdd(" Skipped: ");
        LogAddRed(QString::number(Counts[static_cast<int>(TAddHexFileResult::_AddSkipped)]));
    }
    if (Counts[static_cast<int>(TAddHexFileResult::_AddReplaced)] > 0) {
        LogAdd(" Replaced: ");
        LogAddBlue(QString::number(Counts[static_cast<int>(TAddHexFileResult::_AddReplaced)]));
    }
    LogNewLine();
    LogEndGroup();
}

// A file becomes an entry only if it exists, gives a non-empty image, its setup reads, and it is
// not of the wrong release kind; every failure counts as skipped.
TAddHexFileResult TFirmwareHexFiles::AddExternalHexFileToList(const QString& FileName) {
    if (!QFileInfo(FileName).isFile())
        return TAddHexFileResult::_AddSkipped;
    const QByteArray Image = QuietHexFileImage(FileName);
    if (Image.isEmpty())
        return TAddHexFileResult::_AddSkipped;
    TVorlek Settings;
    if (Settings.ReadSetupBytes(Image, false) != _SetupReadSuccess || Settings.IsWrongReleaseKind())
        return TAddHexFileResult::_AddSkipped;
    TVorlekResource Entry;
    Entry.ESCLayout = Settings._Eep_ESC_Layout().toLocal8Bit();
    Entry.ESCMode = Settings.ESC_Mode();
    Entry.FirmwareRevStr = Settings.FirmwareRevStr();
    Entry.FirmwareRev = Settings.FirmwareRev();
    Entry.LocalFileName = QFileInfo(FileName).absoluteFilePath();
    // The trailing " ~" marks a local entry, so its description differs from that of a server
    // entry with the same revision and layout.
    Entry.Description = BuildDescription(Entry) + " ~";
    const int Found = FindHexListIndexByFWRev(Entry.FirmwareRev, Entry.ESCLayout, Entry.ESCMode);
    // A matching entry is overwritten where it stands; ScanExternalHexFilesToList's caller sorts
    // afterwards.
    if (Found >= 0) {
        FHexList[static_cast<size_t>(Found)] = std::move(Entry);
        return TAddHexFileResult::_AddReplaced;
    }
    FHexList.push_back(std::move(Entry));
    if (Loglevel > 1)
        LogAddLnGreen("Found: " + Settings.GetShortInfoString());
    return TAddHexFileResult::_AddNew;
}

// Server entries count as present only for ServerCacheSeconds (3600) after a successful load;
// after that, AddServerHexFileList fetches again.
bool TFirmwareHexFiles::IsServerHexFileListAdded() const {
    return FIsServerHexFileListAdded &&
           SecondsBetween(FServerHexFileListLoadTime, WallClockNow()) < ServerCacheSeconds;
}

// Old server entries are removed before each fetch, so entries the server no longer lists
// disappear even when the fetch fails.
bool TFirmwareHexFiles::AddServerHexFileList() {
    if (!FIsInitialized)
        return false;
    if (IsServerHexFileListAdded())
        return true;
    RemoveServerHexFilesFromList();
    LogAdd("Remote: Retrieving firmware file infos");
    LogBeginGroup();
    const int64_t Start = GetTickCount();
    QByteArray Stream;
    QString Error;
    bool Cancelled = false;
    bool Result = false;
    int New = 0;
    if (!FGetServerFile(ServerHexFileListName, Stream, Error, Cancelled)) {
        if (Cancelled)
            LogServerRequestCancelled("Remote: firmware file infos");
        else
            LogAddLnRed("Remote: Failed to get firmware infos:\n\"" + Error + "\"");
        // Without a server there is nothing to tell the user: local files serve alone. The
        // user's cancel is no failure to tell.
        if (!Cancelled && IsServerConfigured(GetServerSettings()))
            ShowErrorMsg(FormatStr("Failed to get firmware infos from remote:\\n\"%s\"", {Error}));
    } else {
        int Skipped = 0;
        int Replaced = 0;
        QStringList Lines = QString::fromLocal8Bit(Stream).split(u'\n');
        // A line feed ends the last line; it does not begin another.
        if (Lines.last().isEmpty())
            Lines.removeLast();
        for (const QString& Line : Lines)
            AddServerLine(Line.trimmed(), New, Skipped, Replaced);
        // Success means at least one line named a usable firmware file. A list without one leaves
        // the flag false, so the next call fetches again; only on success is the list sorted and
        // the load time stamped.
        Result = New + Skipped + Replaced > 0;
        LogAddLnGreen(FormatStr("Analyzed %d firmware infos in %d ms.",
                                {Lines.size(), GetTickCount() - Start}));
        if (Result) {
            SortHexList();
            FServerHexFileListLoadTime = WallClockNow();
        }
    }
    FIsServerHexFileListAdded = Result;
    LogEndGroup();
    // The count of new entries is logged in any case, zero after a failure.
    LogAddBlue(FormatStr(" %d ", {New}));
    LogResult(Result);
    return Result;
}

// Counts a line that names a firmware file as new, skipped or replaced; others pass unnoticed.
void TFirmwareHexFiles::AddServerLine(const QString& Line, int& New, int& Skipped, int& Replaced) {
    // For "Foo_MULTI_3250.hex{h}", Open is 18, Name is "Foo_MULTI_3250.hex" and Hash is "h"; a
    // line without '{' gives an empty name and is dropped below.
    const qsizetype Open = Line.indexOf(u'{');
    const qsizetype Close = Line.indexOf(u'}');
    const QString Name = Open >= 0 ? Line.left(Open) : QString();
    const QString Hash =
        Open >= 0 && Close > Open ? Line.mid(Open + 1, Close - Open - 1) : QString();
    const QString Lower = AsciiLowerCase(Name);
    const qsizetype Multi = Lower.indexOf(MultiMark);
    // The lowercased name must end in ".hex" and hold "_multi_" after at least two characters;
    // otherwise the line is ignored without a log line.
    if (!Lower.endsWith(HexSuffix) || Multi < 2 || !IsValidServerFileName(Name))
        return;
    // In the example, Multi is 3 and RevStart is 10, so the text "3250" up to the first ".hex" at
    // 14 is parsed as the revision.
    const qsizetype RevStart = Multi + MultiMark.size();
    const int32_t Rev =
        ParseFirmwareRevision(Lower.mid(RevStart, Lower.indexOf(HexSuffix) - RevStart));
    // Revisions below MinServerRevision are dropped without a word; those at or above it but
    // outside the known range are logged.
    if (Rev < MinServerRevision)
        return;
    if (Rev < LowestFirmwareRevision || Rev > HighestFirmwareRevision) {
        LogAddLnRed(FormatStr("Remote: skipped \"%s\": revision not known.", {Name}));
        return;
    }
    // Server entries are always of _MULTI mode; the layout keeps the name's original case, "Foo"
    // in the example.
    TVorlekResource Entry;
    Entry.ESCMode = _MULTI;
    Entry.FirmwareRev = Rev;
    Entry.FirmwareRevStr = FirmwareRevisionToString(Rev, ".");
    Entry.ESCLayout = Name.left(Multi).toLocal8Bit();
    Entry.ServerFileName = Name;
    Entry.ServerFileHash = Hash;
    Entry.Description = BuildDescription(Entry);
    const int Found = FindHexListIndexByFWRev(Rev, Entry.ESCLayout, Entry.ESCMode);
    if (Found < 0) {
        FHexList.push_back(std::move(Entry));
        ++New;
    } else if (IsTestRevision(FHexList[static_cast<size_t>(Found)].FirmwareRev)) {
        ++Skipped;  // a local test build stays
    } else {
        FHexList[static_cast<size_t>(Found)] = std::move(Entry);
        ++Replaced;
    }
}

bool TFirmwareHexFiles::RemoveServerHexFilesFromList() {
    // Clearing the flag forces the next AddServerHexFileList to fetch; the return tells whether
    // any entry was removed.
    const auto Removed = std::erase_if(FHexList, IsServerEntry);
    FIsServerHexFileListAdded = false;
    return Removed > 0;
}

void TFirmwareHexFiles::SortHexList() {
    // Stable sort by layout, then mode, both ascending; newer revisions come first, so 3260
    // precedes 3250; ties go by local file name, where the empty names of server entries come
    // first.
    std::stable_sort(FHexList.begin(), FHexList.end(),
                     [](const TVorlekResource& A, const TVorlekResource& B) {
                         if (A.ESCLayout != B.ESCLayout)
                             return A.ESCLayout < B.ESCLayout;
                         if (A.ESCMode != B.ESCMode)
                             return A.ESCMode < B.ESCMode;
                         if (A.FirmwareRev != B.FirmwareRev)
                             return A.FirmwareRev > B.FirmwareRev;
                         return A.LocalFileName < B.LocalFileName;
                     });
}

// Linear search that returns the first entry matching all three keys, or -1.
int TFirmwareHexFiles::FindHexListIndexByFWRev(int32_t Rev, const QByteArray& Layout,
                                               TESCMode Mode) const {
    for (int Index = 0; Index < Count(); ++Index) {
        const TVorlekResource& Entry = FHexList[static_cast<size_t>(Index)];
        if (Entry.ESCLayout == Layout && Entry.FirmwareRev == Rev && Entry.ESCMode == Mode)
            return Index;
    }
    return -1;
}

// The description must match exactly, so a local entry is found only with its " ~" suffix.
int TFirmwareHexFiles::FindHexListIndexByDescripton(const QString& Text) const {
    for (int Index = 0; Index < Count(); ++Index)
        if (FHexList[static_cast<size_t>(Index)].Description == Text)
            return Index;
    return -1;
}

int TFirmwareHexFiles::FindHexListIndexByLocalFileName(const QString& Text) const {
    for (int Index = 0; Index < Count(); ++Index)
        if (FHexList[static_cast<size_t>(Index)].LocalFileName == Text)
            return Index;
    return -1;
}

QString TFirmwareHexFiles::BuildDescription(const TVorlekResource& Entry) {
    return "[Rev: " + Entry.FirmwareRevStr + "] " + QString::fromLocal8Bit(Entry.ESCLayout);
}

// An index outside the list gives an empty image; a local entry is read from disk again on every
// call.
QByteArray TFirmwareHexFiles::LoadVorlekHexResAsBinBytes(int Index) {
    if (Index < 0 || Index >= Count())
        return {};
    TVorlekResource& Entry = FHexList[static_cast<size_t>(Index)];
    if (!IsServerEntry(Entry))
        return ParseHexTextAsBin(LocalHexText(Entry.LocalFileName), Entry.LocalFileName);
    // The name is copied before ServerHexText, which may erase server entries and so invalidate
    // Entry.
    const QString FileName = Entry.ServerFileName;
    QByteArray HexText;
    if (!ServerHexText(Entry, HexText))
        return {};
    return ParseHexTextAsBin(HexText, FileName);
}

// The entry's HEX text from the cache while it is younger than an hour, else downloaded; both
// checked against the listed digest. False after a failed download, which has been shown.
bool TFirmwareHexFiles::ServerHexText(TVorlekResource& Entry, QByteArray& HexText) {
    // Copied first, because RemoveServerHexFilesFromList below erases server entries from
    // FHexList, which invalidates Entry before the messages use the description.
    const QString Description = Entry.Description;
    // A cached copy counts only while it is non-empty and younger than ServerCacheSeconds; an
    // older copy is downloaded again.
    const bool Cached = !Entry.HexBytes.isEmpty() &&
                        SecondsBetween(Entry.HexBytesLoadTime, WallClockNow()) < ServerCacheSeconds;
    if (Cached) {
        // The cached copy is checked against the listed digest on every use; on a mismatch, all
        // server entries are removed before the error.
        if (Md5HexDigest(Entry.HexBytes) == Entry.ServerFileHash) {
            HexText = Entry.HexBytes;
            return true;
        }
        RemoveServerHexFilesFromList();
        ShowErrorAndAbort(
            FormatStr("Failed to load from memory: %s\\nPlease retry!", {Description}));
    }
    QByteArray Stream;
    QString Error;
    bool Cancelled = false;
    if (!FGetServerFile(Entry.ServerFileName, Stream, Error, Cancelled)) {
        if (Cancelled) {
            // The user's own act: the operation that wanted the image ends without an error box.
            LogServerRequestCancelled("Remote: " + Description);
            throw EAbort(QStringLiteral("Download cancelled by the user."));
        }
        ShowErrorMsg(FormatStr("%s\\nPlease retry!", {Error}));
        RemoveServerHexFilesFromList();
        return false;
    }
    // The comparison is exact text, so the list's hashes must be the lowercase hex that
    // Md5HexDigest produces.
    if (Md5HexDigest(Stream) != Entry.ServerFileHash) {
        RemoveServerHexFilesFromList();
        ShowErrorAndAbort(FormatStr("Failed to load: %s\\nPlease retry!", {Description}));
    }
    // Only a verified download is stored as the entry's cache and stamped with the time.
    Entry.HexBytes = Stream;
    Entry.HexBytesLoadTime = WallClockNow();
    HexText = Stream;
    return true;
}

// Unlike LocalHexText, a missing file gives empty bytes here instead of an error.
QByteArray TFirmwareHexFiles::LoadHexFileAsHexBytes(const QString& FileName) {
    if (!QFileInfo(FileName).isFile())
        return {};
    return ReadFileToBytes(FileName);
}

QByteArray TFirmwareHexFiles::LoadHexFileAsBinBytes(const QString& FileName) {
    return ParseHexTextAsBin(LoadHexFileAsHexBytes(FileName), FileName);
}

// A negative index throws std::out_of_range; an index at or beyond Count gives null, which the
// getters turn into defaults and the setters into no change.
const TVorlekResource* TFirmwareHexFiles::Entry(int Index) const {
    if (Index < 0)
        throw std::out_of_range("catalogue index out of range");
    return Index < Count() ? &FHexList[static_cast<size_t>(Index)] : nullptr;
}

TESCMode TFirmwareHexFiles::GetESCMode(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->ESCMode : _MAIN;
}
int32_t TFirmwareHexFiles::GetFirmwareRev(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->FirmwareRev : 0;
}
bool TFirmwareHexFiles::GetIsBetaRev(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E && IsTestRevision(E->FirmwareRev);
}
QString TFirmwareHexFiles::GetFirmwareRevStr(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->FirmwareRevStr : QString();
}
QByteArray TFirmwareHexFiles::GetESCLayout(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->ESCLayout : QByteArray();
}
QString TFirmwareHexFiles::GetLocalFileName(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->LocalFileName : QString();
}
QString TFirmwareHexFiles::GetServerFileName(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->ServerFileName : QString();
}
QString TFirmwareHexFiles::GetServerFileHash(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->ServerFileHash : QString();
}
QString TFirmwareHexFiles::GetDescription(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->Description : QString();
}

QByteArray TFirmwareHexFiles::GetHexBytes(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->HexBytes : QByteArray();
}
QDateTime TFirmwareHexFiles::GetHexBytesLoadTime(int Index) const {
    const TVorlekResource* E = Entry(Index);
    return E ? E->HexBytesLoadTime : QDateTime();
}
void TFirmwareHexFiles::SetHexBytes(int Index, const QByteArray& Bytes) {
    if (Entry(Index))
        FHexList[static_cast<size_t>(Index)].HexBytes = Bytes;
}
void TFirmwareHexFiles::SetHexBytesLoadTime(int Index, const QDateTime& Time) {
    if (Entry(Index))
        FHexList[static_cast<size_t>(Index)].HexBytesLoadTime = Time;
}

bool TFirmwareHexFiles::IsParamDefaultsServerFileRead() const {
    return FDefaults.IsParamDefaultsServerFileRead();
}

bool TFirmwareHexFiles::ReadParamDefaultsServerFile(QString& Message) {
    return FDefaults.ReadParamDefaultsServerFile(Message);
}
