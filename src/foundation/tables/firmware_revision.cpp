/*
 * Packs a firmware revision into one integer, main * 1000 + sub * 10 + subsub, reads the dotted
 * and underscore texts into it and writes them back out, and builds firmware file names from it.
 * Unreadable text parses to 0 rather than failing, and FirmwareRevisionText skips the range check
 * that FirmwareRevisionToString and the file name apply.
 */
#include "foundation/tables/firmware_revision.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/string_format.h"

#include <QStringList>

namespace {

constexpr int32_t MainFactor = 1000;
constexpr int32_t SubFactor = 10;
constexpr uint8_t LastOneDigitSub = 9;

// A part that is no integer counts as 0; every part is a byte.
uint8_t RevisionPart(const QString& Part) {
    bool Ok = false;
    const int Value = Part.toInt(&Ok, 10);
    // A part that toInt rejects, such as "x" or "", counts as 0, so "32.x" reads as 32000.
    return Ok ? static_cast<uint8_t>(Value) : 0;
}

bool IsSafeFileNamePart(const QString& Name) {
    return !Name.contains(u'/') && !Name.contains(u'\\') && !Name.contains(QStringLiteral("..")) &&
           !Name.startsWith(u'.');
}

}  // namespace

int32_t MakeFirmwareRevision(uint8_t Main, uint8_t Sub, uint8_t SubSub) {
    return Main * MainFactor + Sub * SubFactor + SubSub;
}

int32_t RevisionFromSetupBytes(uint8_t Main, uint8_t SubByte) {
    // SubByte 85 splits into sub 8 and subsub 5, so main 32 gives 32085; SubByte 100 splits into
    // 10 and 0, giving 32100.
    return MakeFirmwareRevision(Main, SubByte / SubFactor, SubByte % SubFactor);
}

int32_t ParseFirmwareRevision(const QString& Text) {
    // The underscore form needs exactly one "_" and no "." at all; anything else gives 0.
    if (Text.contains(u'_')) {
        if (Text.contains(u'.')) {
            return 0;
        }
        const QStringList Parts = Text.split(u'_');
        if (Parts.size() != 2) {
            return 0;
        }
        const uint8_t Main = RevisionPart(Parts[0]);
        uint8_t S = RevisionPart(Parts[1]);
        // A one-digit second part is a sub alone and is shifted up: "32_8" becomes byte 80, which
        // is 32080. A longer part already holds sub and subsub, so "32_85" is 32085 and "32_10" is
        // 32010.
        if (S <= LastOneDigitSub) {
            S *= SubFactor;
        }
        return RevisionFromSetupBytes(Main, S);
    }
    if (Text.contains(u'.')) {
        const QStringList Parts = Text.split(u'.');
        // With two parts subsub is 0; a fourth part and any after it are ignored.
        const uint8_t SubSub = Parts.size() == 3 ? RevisionPart(Parts[2]) : 0;
        return MakeFirmwareRevision(RevisionPart(Parts[0]), RevisionPart(Parts[1]), SubSub);
    }
    return 0;
}

QString FirmwareRevisionToString(int32_t Rev, const QString& Sep) {
    if (Rev < LowestFirmwareRevision || Rev > HighestFirmwareRevision) {
        ShowErrorAndAbort(QStringLiteral("internal Error with FWRevision"));
    }
    return FirmwareRevisionText(Rev, Sep);
}

QString FirmwareRevisionText(int32_t Rev, const QString& Sep) {
    const int32_t Main = Rev / MainFactor;
    const int32_t Sub = (Rev % MainFactor) / SubFactor;
    const int32_t SubSub = Rev % SubFactor;
    // Any separator other than exactly "_" gives the dotted layout, which drops a zero subsub.
    if (Sep != u"_") {
        return SubSub > 0 ? FormatStr("%d%s%d%s%d", {Main, Sep, Sub, Sep, SubSub})
                          : FormatStr("%d%s%d", {Main, Sep, Sub});
    }
    // With "_", sub and subsub are run together unless subsub is 0 and sub has one digit: 32080
    // gives "32_8" and 32105 gives "32_105", and ParseFirmwareRevision reads both back.
    return SubSub == 0 && Sub <= LastOneDigitSub ? FormatStr("%d%s%d", {Main, Sep, Sub})
                                                 : FormatStr("%d%s%d%d", {Main, Sep, Sub, SubSub});
}

QString MakeHexFileName(const QString& Target, TESCMode Mode, uint8_t Main, uint8_t Sub,
                        uint8_t SubSub) {
    if (!IsSafeFileNamePart(Target)) {
        ShowErrorAndAbort(FormatStr(
            "The ESC target name \"%s\" cannot be part of a firmware file name.", {Target}));
    }
    return Target + u'_' + GetModeName(Mode) + u'_' +
           FirmwareRevisionToString(MakeFirmwareRevision(Main, Sub, SubSub), QStringLiteral("_")) +
           QStringLiteral(".Hex");
}
