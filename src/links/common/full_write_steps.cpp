/*
 * Cuts a firmware image into the blocks a full write sends, and builds the marked setup section
 * that is written before any erase. SplitFirmwareImage leaves the main block ending at its last
 * programmed byte through TrimErasedTail. GetFlashMarkerForm chooses the marker form from the
 * target's state. FullWriteKeysReady checks the cipher keys before anything goes out, and
 * MarkSetupSection then builds the bytes to write.
 */
#include "links/common/full_write_steps.h"

#include "foundation/cipher/esc_cipher.h"
#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/constants.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/tables/parameter_table.h"

namespace {

// The value of erased flash: trailing bytes of it are cut off, and padding uses it.
constexpr char ErasedByte = '\xFF';
// The counter of a section that was never flashed.
constexpr uint8_t CounterNeverSet = 0xFF;

}  // namespace

// For example, a setup section at 1000 with pages of 200 needs an image of 1200 bytes.
int32_t FullWriteImageSize(int32_t SetupAddress, int32_t PageSize) {
    return SetupAddress + PageSize;
}

// Walks back from the end past erased bytes; a block that is erased throughout ends with Last at
// -1.
QByteArray TrimErasedTail(const QByteArray& Block) {
    qsizetype Last = Block.size() - 1;
    while (Last >= 0 && Block.at(Last) == ErasedByte)
        --Last;
    if (Last < 0)
        return QByteArray();
    const qsizetype Used = Last + 1;
    // Example: a 10-byte block whose last programmed byte is at index 9 gives Used 10 and Rounded
    // 16.
    const qsizetype Rounded = (Used + MainBlockAlign - 1) / MainBlockAlign * MainBlockAlign;
    QByteArray Result = Block.left(Rounded);
    // Rounding can pass the block's end; in the example left(16) yields only 10 bytes, so 6 erased
    // bytes are appended.
    Result.append(QByteArray(Rounded - Result.size(), ErasedByte));
    return Result;
}

// Without SettingSectionFlashLast, Low and Middle stay empty and Main starts at the struct's
// default, LowBlockAddress. Either way Main ends where the setup page begins.
TFullWriteBlocks SplitFirmwareImage(const QByteArray& FlashStr, int32_t SetupAddress,
                                    int32_t PageSize, bool SettingSectionFlashLast) {
    TFullWriteBlocks Blocks;
    Blocks.SetupAddress = SetupAddress;
    Blocks.Setup = FlashStr.mid(SetupAddress, PageSize);
    if (SettingSectionFlashLast) {
        Blocks.Low = FlashStr.mid(LowBlockAddress, LowBlockSize);
        Blocks.Middle = FlashStr.mid(MiddleBlockAddress, MiddleBlockSize);
        Blocks.MainAddress = MainBlockAfterMiddle;
    }
    Blocks.Main =
        TrimErasedTail(FlashStr.mid(Blocks.MainAddress, SetupAddress - Blocks.MainAddress));
    return Blocks;
}

// A marked section always gives Second, even when the read failed. First needs a successful read
// of an unmarked section of the right release kind.
TFlashMarkerForm GetFlashMarkerForm(const TVorlek& VorlekTarget) {
    const bool Marked = VorlekTarget.IsFlashFailed() || VorlekTarget.IsSettingsRestored();
    if (VorlekTarget.ReadSettingResult() == _SetupReadSuccess &&
        !VorlekTarget.IsWrongReleaseKind() && !Marked)
        return TFlashMarkerForm::First;
    if (Marked)
        return TFlashMarkerForm::Second;
    return TFlashMarkerForm::None;
}

// Bytes is cleared first, so every false return leaves it empty. Section is a copy, so deciphering
// it in place leaves the caller's bytes as read.
bool MarkSetupSection(TFlashMarkerForm Form, const TVorlek& VorlekTarget, TByteBlocks Section,
                      QByteArray& Bytes) {
    Bytes.clear();
    if (Form == TFlashMarkerForm::None)
        return false;
    const bool Is64K = VorlekTarget.Is_64k();
    const bool UseTEA = VorlekTarget.UsesT2();
    const uint16_t Address = GetSetupSectionAddress(Is64K);
    // A section stored plain is marked plain: enciphered, it would read back as a failed read
    // instead of the marked, recoverable ESC the marker is there for.
    const bool Enciphered = VorlekTarget.IsEnciph();
    TEscCipherKeys Keys;
    if (Enciphered) {
        LoadEscCipherKeysOrAbort(Keys);
        DecipherByteBlocks(Keys, UseTEA, Section, Address, false, Is64K);
    }
    QByteArray Plain = Section.Mem;
    TWipeGuard WipePlain(Plain);
    const int NameOffset = GetParameterOffset(Eep_Name_ID);
    const int CounterOffset = GetParameterOffset(Eep_FlashCounter_ID);
    // A section too short to hold the name and the counter is not marked.
    if (Plain.size() < NameOffset + ReservedNameLength || Plain.size() <= CounterOffset)
        return false;
    uint8_t Counter = 0;
    if (Form == TFlashMarkerForm::First) {
        Plain.replace(NameOffset, ReservedNameLength, BytesFlashFailed);
    } else {
        const uint8_t Old = static_cast<uint8_t>(Plain.at(CounterOffset));
        // Example: 0xFF (never set) gives 0, 3 gives 4, and 9 gives 10, which passes
        // FlashCounterMarkLimit so nothing is written.
        Counter = Old == CounterNeverSet ? 0 : static_cast<uint8_t>(Old + 1);
        if (Counter > FlashCounterMarkLimit)
            return false;
    }
    // The First form also writes the counter, as 0.
    Plain[CounterOffset] = static_cast<char>(Counter);
    Bytes = Plain;
    // Enciphered again with the same keys and address, so the section reads back as the ESC stored
    // it before.
    if (Enciphered)
        EncipherBlock(Keys, UseTEA, Bytes, Address, Is64K);
    return true;
}

// The keys are loaded into a local that is then dropped; the load only proves that they can be
// read.
bool FullWriteKeysReady(TFlashMarkerForm Form, const TVorlek& VorlekTarget) {
    if (Form == TFlashMarkerForm::None || !VorlekTarget.IsEnciph())
        return true;
    TEscCipherKeys Keys;
    QString ErrorMsg;
    const bool Loaded = LoadEscCipherKeys(sSettingsDir, Keys, ErrorMsg);
    if (!Loaded)
        ShowErrorMsg(ErrorMsg);
    return Loaded;
}
