// Direct flash operations on the current ESC through the active link: erasing the chip, the
// settings page or single pages, reading flash, the flash size the MCU reports, and verifying a
// buffer. The links take 16-bit addresses; every address is checked before it is narrowed, and
// no erase may reach the bootloader below 8192.

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

namespace {
// The bootloader keeps itself below this address; nothing of ours erases there.
constexpr int32_t ApplicationStart = 8192;
// One past the highest 16-bit address (65536). Every range must end at or below it, so each
// address and length that passes the checks fits in the uint16_t the links take.
constexpr int32_t AddressSpaceEnd = 0x10000;

// Where ST and Artery MCUs keep their flash size.
constexpr uint16_t FlashSizeAddressST32K = 0xF7CC;
constexpr uint16_t FlashSizeAddress64K = 0xFDE0;
// Eight bytes are read, but only the first two are combined into the size.
constexpr int32_t FlashSizeReadLength = 8;

bool IsErasableAddress(int32_t Address) {
    return Address >= ApplicationStart && Address < AddressSpaceEnd;
}

// The Length < AddressSpaceEnd test matters where the sum test alone would pass: start 0 with
// length 0x10000 fits the address space, but the length would narrow to 0 as a uint16_t, so it is
// refused.
bool IsReadableRange(int32_t StartAddress, int32_t Length) {
    return StartAddress >= 0 && Length >= 0 && StartAddress + Length <= AddressSpaceEnd &&
           Length < AddressSpaceEnd;
}

}  // namespace

bool TVorlekInterfaceManager::EraseChip(bool Verify, bool ShowProgress, bool Silent) {
    TLogPauseScope Quiet(Silent && LogIsOn());
    if (LogIsOn()) {
        LogAddLn(ConvertEscapes(QStringLiteral("Erase chip")));
        LogBeginGroup();
    }
    bool Result = false;
    // The device connect runs only once the interface connect succeeds; if either fails, Result
    // stays false and no erase command is sent.
    if (DoConnectInterface() && DoConnectDevice(true, 0))
        Result = ON_ACTIVE_LINK(false, [=](auto& Link) {
            return Link.Send_cmd_DeviceEraseAll(Verify, ShowProgress, Silent);
        });
    if (LogIsOn()) {
        LogEndGroup();
        LogResult(Result);
    }
    return Result;
}

bool TVorlekInterfaceManager::EraseSetupPage() {
    // The setup section's address depends on the bootloader size. Going through EraseSinglePage
    // applies the same application-area check to it.
    return EraseSinglePage(GetSetupSectionAddress(BootloaderIs_64k()));
}

bool TVorlekInterfaceManager::EraseSinglePage(int32_t Address) {
    // Accepts 8192 up to 0xFFFF. For example, 0x1000 (4096) is refused before any wait cursor or
    // link call.
    if (!IsErasableAddress(Address)) {
        LogAddLnRed(FormatStr(
            QStringLiteral("Erase at 0x%.4x refused: outside the application area"), {Address}));
        return false;
    }
    TWaitCursorScope Cursor;
    return ON_ACTIVE_LINK(false,
                          [Address](auto& Link) { return Link.Send_cmd_DevicePageErase(Address); });
}

bool TVorlekInterfaceManager::EraseMultiplePages(int32_t FirstPage, int32_t LastPage) {
    const int64_t PageSize = GetDeviceFlashPageSize();
    // Every page is checked before the first one is erased, so a range that would wrap into the
    // bootloader erases nothing.
    const int32_t Low = std::min(FirstPage, LastPage);
    const int32_t High = std::max(FirstPage, LastPage);
    // PageSize is int64_t, so the products are not truncated. With 1024-byte pages, pages 8..63
    // pass (8*1024 = 8192, 64*1024 = 65536), but page 7 (7168) is refused. A zero page size would
    // put every page at address 0, so it is refused.
    if (PageSize == 0 || Low * PageSize < ApplicationStart ||
        (High + 1) * PageSize > AddressSpaceEnd) {
        LogAddLnRed(FormatStr(QStringLiteral("Erase of pages %d..%d refused: outside the "
                                             "application area"),
                              {FirstPage, LastPage}));
        return false;
    }
    TWaitCursorScope Cursor;
    // The loop walks from FirstPage to LastPage in either direction, inclusive. It does not stop
    // on a failed page, and Result ends as the outcome of LastPage's erase alone.
    const int32_t Step = LastPage >= FirstPage ? 1 : -1;
    bool Result = false;
    for (int32_t Page = FirstPage;; Page += Step) {
        const int32_t Address = static_cast<int32_t>(Page * PageSize);
        Result = ON_ACTIVE_LINK(
            false, [Address](auto& Link) { return Link.Send_cmd_DevicePageErase(Address); });
        if (Page == LastPage)
            break;
    }
    return Result;
}

bool TVorlekInterfaceManager::ReadDeviceFlash(QByteArray& FlashMem, int32_t StartAddress,
                                              int32_t len) {
    // The buffer is cleared before the range check, so a refused range returns false with an empty
    // buffer.
    FlashMem.clear();
    if (!IsReadableRange(StartAddress, len))
        return false;
    return ON_ACTIVE_LINK(false, [&](auto& Link) {
        return Link.Send_cmd_DeviceReadFlash(FlashMem, static_cast<uint16_t>(StartAddress),
                                             static_cast<uint16_t>(len));
    });
}

bool TVorlekInterfaceManager::ReadDeviceFlash(TByteBlocks& FlashMem, int32_t StartAddress,
                                              int32_t len) {
    // As in the QByteArray overload, the output is reset before a refused range can return.
    FlashMem = TByteBlocks();
    if (!IsReadableRange(StartAddress, len))
        return false;
    return ON_ACTIVE_LINK(false, [&](auto& Link) {
        return Link.Send_cmd_DeviceReadFlash(FlashMem, static_cast<uint16_t>(StartAddress),
                                             static_cast<uint16_t>(len));
    });
}

bool TVorlekInterfaceManager::ReadDeviceFlashSize(int32_t& FSize) {
    FSize = 0;
    uint16_t Address = 0;
    // The address follows the MCU vendor and bootloader size. ST uses either address; Artery is
    // read only with the 64k bootloader; any other vendor gets false with FSize left at 0.
    switch (GetARMMCUVendor(GetDeviceIDConnected())) {
        case _ST:
            Address = BootloaderIs_64k() ? FlashSizeAddress64K : FlashSizeAddressST32K;
            break;
        case _AT:
            if (!BootloaderIs_64k())
                return false;
            Address = FlashSizeAddress64K;
            break;
        default:
            return false;
    }
    QByteArray Bytes;
    if (!ReadDeviceFlash(Bytes, Address, FlashSizeReadLength) || Bytes.size() < 2)
        return false;
    // The first two bytes form the size, low byte first: bytes 0x40, 0x00 give 64.
    FSize = static_cast<uint8_t>(Bytes.at(0)) | (static_cast<uint8_t>(Bytes.at(1)) << 8);
    return true;
}

bool TVorlekInterfaceManager::VerifyDeviceFlash(const QByteArray& FlashStr, int32_t StartAddress,
                                                bool* PUserAborted, bool Verbose) {
    TWaitCursorScope Cursor;
    // An empty buffer is reported in a dialog, while an out-of-range start returns false without a
    // message.
    if (FlashStr.isEmpty()) {
        ShowErrorMsg(QStringLiteral("Nothing to verify (memory size = 0)."));
        return false;
    }
    if (!IsReadableRange(StartAddress, static_cast<int32_t>(FlashStr.size())))
        return false;
    const int64_t Start = GetTickCount();
    const bool Result = ON_ACTIVE_LINK(false, [&](auto& Link) {
        return Link.Send_cmd_DeviceVerify(FlashStr, static_cast<uint16_t>(StartAddress),
                                          PUserAborted, Verbose);
    });
    if (LogIsOn() && !Verbose) {
        LogAdd(QStringLiteral("Time elapsed (s): "));
        // The tick difference is divided by 1000.0 to give seconds; for example, 2500 ticks prints
        // 2.5.
        LogAddLnBlue(QString::number((GetTickCount() - Start) / 1000.0));
    }
    return Result;
}
