#include "links/common/full_write_driver.h"

#include "links/common/flash_range.h"

#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/constants.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"

namespace {

// The image goes out in pieces of this size, each written and verified before the next: a cancel
// is honoured at the next piece, within a second at the slowest line speed. A multiple of every
// link's own transfer size, so the transfers on the wire stay as they were.
constexpr int32_t WritePieceSize = 1024;

// Stamps the ESC's current setup section before anything is erased, so that a write that stops
// half-way leaves a recognisable ESC.
bool RunMarkerStep(TFullWriteLink& Link, TFlashMarkerForm Form, const TVorlek& VorlekTarget) {
    if (Form == TFlashMarkerForm::None)
        return true;
    TByteBlocks Section;
    if (!Link.ReadSetupSection(Section))
        return false;
    QByteArray Marked;
    TWipeGuard WipeMarked(Marked);
    // No marked section: the counter would pass its limit, and the section stays as it is.
    if (!MarkSetupSection(Form, VorlekTarget, Section, Marked))
        return true;
    return Link.WriteSetupSection(Marked);
}

bool WriteImagePiece(TFullWriteLink& Link, const QByteArray& Piece, int32_t Address, bool Verify) {
    if (!Link.WriteBlock(Piece, Address))
        return false;
    if (Verify && !Link.VerifyBlock(Piece, Address)) {
        AbandonOnVerifyMismatch(Link.LineHeld(), [&Link] { Link.CloseDisplay(); });
        return false;
    }
    return true;
}

// A cancel stops before the next piece: the ESC keeps its marker, as after a power cut.
bool WriteImageBlock(TFullWriteLink& Link, const QByteArray& Block, int32_t Address, bool Verify) {
    for (int32_t Offset = 0; Offset < Block.size(); Offset += WritePieceSize) {
        if (InfoRunCancelled() ||
            !WriteImagePiece(Link, Block.mid(Offset, WritePieceSize), Address + Offset, Verify))
            return false;
    }
    return true;
}

bool WriteImageBlocks(TFullWriteLink& Link, const TFullWriteBlocks& Blocks, bool Verify) {
    return !InfoRunCancelled() && Link.ErasePage(AppStartAddress) &&
           WriteImageBlock(Link, Blocks.Low, LowBlockAddress, Verify) &&
           WriteImageBlock(Link, Blocks.Main, Blocks.MainAddress, Verify) &&
           WriteImageBlock(Link, Blocks.Middle, MiddleBlockAddress, Verify) && !InfoRunCancelled();
}

}  // namespace

void AbandonOnVerifyMismatch(bool LineHeld, const std::function<void()>& CloseDisplay) {
    if (InfoRunCancelled() || !LineHeld)
        return;
    CloseDisplay();
    ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
}

bool FullWriteImageFits(const QByteArray& FlashStr, int32_t SetupAddress, int32_t PageSize) {
    const int32_t Needed = FullWriteImageSize(SetupAddress, PageSize);
    if (FlashStr.size() >= Needed)
        return true;
    ShowErrorMsg(
        FormatStr(QStringLiteral("Firmware image too short: %d bytes, the flash needs %d bytes."),
                  {FlashStr.size(), Needed}));
    return false;
}

bool RunFullWrite(TFullWriteLink& Link, const TFullWriteBlocks& Blocks, TFlashMarkerForm Form,
                  const TVorlek& VorlekTarget, bool Verify) {
    bool Marked = false;
    try {
        Marked = RunMarkerStep(Link, Form, VorlekTarget);
    } catch (const EMCUNotRegistered& E) {
        Link.CloseDisplay();
        ShowErrorMsg(E.Message());
        return false;
    }
    if (!Marked || !WriteImageBlocks(Link, Blocks, Verify)) {
        Link.CloseDisplay();
        return false;
    }
    const bool Result = Link.WriteSetupSection(Blocks.Setup);
    Link.CloseDisplay();
    // A lost line is told once, by the owner of the link, with what became of the ESC.
    if (!Result && Link.LineHeld())
        ShowErrorMsg(QStringLiteral("Error writing to the Flash!"));
    return Result;
}
