#pragma once

// TVorlekInterfaceManager: the one object through which every page and action reaches ESCs. It
// owns the three links (bootloader link, 4-way adapter client, flight-controller client), picks
// one by the active interface kind, and keeps the settings of up to eight ESCs with a status
// record each, the working copy the ESC Setup page edits and a settings clipboard. It never
// touches a control: after each change it raises one of its events, and the main window redraws
// from them and from the manager's public state.
//
// The implementation is split by concept: interface_manager.cpp (construction, dispatch by
// interface kind, device facade, properties), manager_settings.cpp (main settings file),
// connection.cpp (interface and ESC connection life cycle), keep_alive_pause.cpp (the pause of a
// link's keep-alive around user actions), port_selection.cpp (port lists and choice),
// multi_esc.cpp (status records, master and selection), multi_esc_check.cpp (the check of all
// channels), setup_read.cpp and setup_write.cpp (reading and writing settings), music_handoff.cpp
// (the music editor), setup_files.cpp (setup files), flash_state.cpp (firmware state),
// flash_memory.cpp (erase, read and verify primitives), full_write.cpp, batch_flash.cpp,
// verify_flash.cpp and verify_run.cpp (flashing and verifying firmware), firmware_catalogue.cpp
// (the firmware catalogue and the update hand-off), interactive_flash.cpp (the flash action).
//
// Everything runs on the GUI thread.

#include "operations/manager/esc_rec.h"
#include "operations/manager/flash_state.h"
#include "operations/manager/keep_alive_pause.h"
#include "operations/manager/kept_settings_file.h"
#include "operations/manager/manager_events.h"
#include "operations/manager/port_selection.h"
#include "operations/manager/write_setup_progress.h"

#include "foundation/constants.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/music/music_codec.h"
#include "foundation/util/byte_blocks.h"
#include "links/common/link_events.h"
#include "operations/server/update_status.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QTimer;
class TCancelOnlyInput;
class TFirmwareHexFiles;
class TMemIniFile;
class TServerUpdate;
class TVorlek;
class TVKBInterface;
class TFlightCtrlIntf;
class TUniSerialInterface;

// Highest ESC number; ESCs are numbered from 1.
inline constexpr uint8_t MaxESCNum = static_cast<uint8_t>(ESCSlotCount);

class TVorlekInterfaceManager : public QObject {
    Q_OBJECT

  public:
    explicit TVorlekInterfaceManager(QObject* AOwner);
    ~TVorlekInterfaceManager() override;

    // ---- Core (interface_manager.cpp)
    TVorlek* VorlekStored() const;
    uint8_t GetCurrentESCNum() const { return FCurrentESCNum; }
    uint8_t CurrentESCNum() const { return FCurrentESCNum; }
    QString GetESCNumStr() const;
    // The label of ESC ESCNum ("ESC#3"), for what belongs to that ESC whichever is current.
    static QString ESCNumStr(int32_t ESCNum);
    QString LastResultMsg() const { return FLastResultMsg; }
    void SetLastResultMsg(const QString& Value);
    void SetupToControls();
    void UpdateCopyPasteBtnVisibility();
    void UpdateInterfaceConnectionState();
    void EnableControls(bool Enable);
    void DoDeviceDataFlow(bool Data_write, bool Data_on);
    void DoUpdateMergeSettings();
    void SetSerialBaudrate(int32_t NewBaudrate);

    // Dispatch by interface kind; kinds without a link give the value noted. ReadDeviceUUID
    // reads the current ESC's chip unique id, without which no link brings the same ESC back
    // after a dropout: after every settings read, and before a flash when not held.
    bool InterfaceConnected() const;               // false
    bool DeviceConnected() const;                  // false
    bool DoCheckDeviceIsPresent();                 // false
    bool ReadDeviceUUID();                         // false
    bool DeviceUUIDHeld() const;                   // false
    QByteArray DeviceUUID() const;                 // empty
    bool InterfaceMultiESCEnabled() const;         // false
    uint8_t GetMaxESCNumToCheck() const;           // 1
    bool IsHeartbeatOn() const;                    // false
    bool DisconnectDevice(bool ForceResetDevice);  // false
    bool InterfacePortAvailable(bool ShowErrors);  // false
    bool BootloaderIs_64k() const;                 // false
    int32_t GetDeviceFlashSize() const;            // 0
    uint16_t GetDeviceFlashPageSize() const;       // 0
    int32_t GetDeviceFlashSizeForApp() const;      // 0
    uint16_t GetDeviceIDConnected() const;         // 0
    uint16_t GetMCUidRaw() const;                  // 0
    TFirmwareBrand GetDeviceBrand() const;         // _BrandNone
    uint8_t DeviceBootloaderRevRaw() const;        // 0
    TConnectionMode DeviceConnectionMode() const;  // con_None
    uint8_t LastInterfACK() const;                 // 0
    uint8_t DeviceBootloaderRev() const;
    QString GetDeviceMCU32Pref() const;
    bool GetIsAT32F421Connected() const;
    bool AbortConfirmBLEFlashWarning() const { return false; }

    // Owned objects and state.
    TVKBInterface* VKBInterf() const { return FVKBInterf; }
    TFlightCtrlIntf* CfIntf() const { return FCfIntf; }
    TUniSerialInterface* UniSerialInterf() const { return FUniSerialInterf; }
    TVorlek* VorlekClipbrd() const { return FVorlekClipbrd.get(); }
    TVorlek* VorlekWork() const { return FVorlekWork.get(); }
    // Status record and stored settings of ESC ESCNum (1..8).
    const TESCArray& ESCs_stored() const { return FESCs_stored; }
    TESCrec& ESCrec(uint8_t ESCNum);
    const TESCrec& ESCrec(uint8_t ESCNum) const;
    TVorlek* Vorlek_stored(uint8_t ESCNum) const;
    TVorlekMusicAr& VorlekMusicAr() { return FVorlekMusicAr; }
    QString AllFlashResults() const { return FAllFlashResults; }
    QString AllVerifyResults() const { return FAllVerifyResults; }
    TESCInterfaceType ESCInterfaceType() const { return FESCInterfaceType; }
    bool ESCwasFlashedInCurrentIFConnection() const { return FESCwasFlashedIncurrentIFConnection; }
    const TByteBlocks& LastReadSetupMem() const { return FLastReadSetupMem; }
    QTimer* ComportListTimer() const { return FComportListTimer; }
    // The firmware catalogue: local HEX files and the server's list.
    TFirmwareHexFiles* FWHexFiles() const { return FFWHexFiles.get(); }
    // Loads the catalogue once the window is up, with the last result telling how it went.
    bool InitFirmware();
    // The update check of the server hand-off before an erase or flash (ForFlash) or on the
    // user's request.
    bool CheckServerUpdate(bool ForFlash);

    // Properties.
    bool ShowSuccessMsg() const { return FShowSuccessMsg; }
    void SetShowSuccessMsg(bool Value) { FShowSuccessMsg = Value; }
    int32_t Baudrate() const;
    void SetBaudrate(int32_t Value);
    int32_t PortCount() const;
    int32_t PortIndex() const;
    void SetPortIndex(int32_t Value);
    QString Port() const;
    void SetPort(const QString& Value);
    bool RebootF7FCOnDisconnect() const;
    void SetRebootF7FCOnDisconnect(bool Value);
    int32_t ExtendedWaitTimeOnFCconnect() const;
    void SetExtendedWaitTimeOnFCconnect(int32_t Value);
    bool AutoSetDTR_RTS() const;
    void SetAutoSetDTR_RTS(bool Value);
    bool TestPortOnEnum() const { return FTestPortOnEnum; }
    void SetTestPortOnEnum(bool Value);
    bool UseHidDevices() const { return FUseHidDevices; }
    void SetUseHidDevices(bool Value) { FUseHidDevices = Value; }
    bool AutoPortScan() const { return FAutoPortScan; }
    void SetAutoPortScan(bool Value) { FAutoPortScan = Value; }
    bool BluetoothLEenabled() const;
    int32_t BluetoothLEScanTime() const { return 0; }
    bool BLEselected() const;
    int32_t ConnectDeviceRetry();
    void SetConnectDeviceRetry(int32_t Value);
    bool MergeMotorDir() const { return FMergeMotorDir; }
    void SetMergeMotorDir(bool Value);
    bool MergeThrottle() const { return FMergeThrottle; }
    void SetMergeThrottle(bool Value);
    bool MergeLED() const { return FMergeLED; }
    void SetMergeLED(bool Value);
    bool MergeCurrentSenseCalibration() const { return FMergeCurrentSenseCalibration; }
    void SetMergeCurrentSenseCalibration(bool Value);
    bool MergeMusic() const { return FMergeMusic; }
    void SetMergeMusic(bool Value);
    bool PlaybackMinusOneOctave() const { return FPlaybackMinusOneOctave; }
    void SetPlaybackMinusOneOctave(bool Value) { FPlaybackMinusOneOctave = Value; }
    bool ShowSpacesInMusicScript() const { return FShowSpacesInMusicScript; }
    void SetShowSpacesInMusicScript(bool Value) { FShowSpacesInMusicScript = Value; }
    bool ShowNumeratorInMusicScript() const { return FShowNumeratorInMusicScript; }
    void SetShowNumeratorInMusicScript(bool Value) { FShowNumeratorInMusicScript = Value; }
    bool SetupToControlsEnabled() const { return FSetupToControlsEnabled; }

    // Events.
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(TDeviceDataFlow Value) { FOnDeviceDataFlow = std::move(Value); }
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const {
        return FOnInterfaceConnectionLost;
    }
    void SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent Value) {
        FOnInterfaceConnectionLost = std::move(Value);
    }
    TOnUpdateInterfaceConnectionState OnUpdateInterfaceConnectionState() const {
        return FOnUpdateInterfaceConnectionState;
    }
    void SetOnUpdateInterfaceConnectionState(TOnUpdateInterfaceConnectionState Value) {
        FOnUpdateInterfaceConnectionState = std::move(Value);
    }
    TOnSetupToControls OnSetupToControls() const { return FOnSetupToControls; }
    void SetOnSetupToControls(TOnSetupToControls Value) { FOnSetupToControls = std::move(Value); }
    TOnUpdateCopyPasteBtnVisibility OnUpdateCopyPasteBtnVisibility() const {
        return FOnUpdateCopyPasteBtnVisibility;
    }
    void SetOnUpdateCopyPasteBtnVisibility(TOnUpdateCopyPasteBtnVisibility Value) {
        FOnUpdateCopyPasteBtnVisibility = std::move(Value);
    }
    TOnUpdateMultiESCInfo OnUpdateMultiESCInfo() const { return FOnUpdateMultiESCInfo; }
    void SetOnUpdateMultiESCInfo(TOnUpdateMultiESCInfo Value) {
        FOnUpdateMultiESCInfo = std::move(Value);
    }
    TOnUpdateMultiESCButtonVisibility OnUpdateMultiESCButtonVisibility() const {
        return FOnUpdateMultiESCButtonVisibility;
    }
    void SetOnUpdateMultiESCButtonVisibility(TOnUpdateMultiESCButtonVisibility Value) {
        FOnUpdateMultiESCButtonVisibility = std::move(Value);
    }
    TOnESCInterfacetypeChange OnESCInterfacetypeChange() const { return FOnESCInterfacetypeChange; }
    void SetOnESCInterfacetypeChange(TOnESCInterfacetypeChange Value) {
        FOnESCInterfacetypeChange = std::move(Value);
    }
    TOnUpdateLastResultMsg OnUpdateLastResultMsg() const { return FOnUpdateLastResultMsg; }
    void SetOnUpdateLastResultMsg(TOnUpdateLastResultMsg Value) {
        FOnUpdateLastResultMsg = std::move(Value);
    }
    // Stored only: no operation raises it.
    TOnUpdateControlsDisable OnUpdateControlsDisable() const { return FOnUpdateControlsDisable; }
    void SetOnUpdateControlsDisable(TOnUpdateControlsDisable Value) {
        FOnUpdateControlsDisable = std::move(Value);
    }
    TOnEnumComports OnAfterEnumComports() const { return FOnAfterEnumComports; }
    void SetOnAfterEnumComports(TOnEnumComports Value) { FOnAfterEnumComports = std::move(Value); }
    TOnEnumComports OnBeforeEnumComports() const { return FOnBeforeEnumComports; }
    void SetOnBeforeEnumComports(TOnEnumComports Value) {
        FOnBeforeEnumComports = std::move(Value);
    }
    TOnEnableControls OnEnableControls() const { return FOnEnableControls; }
    void SetOnEnableControls(TOnEnableControls Value) { FOnEnableControls = std::move(Value); }
    // A stand-in for the update check of the hand-off (tests); unassigned, the owned hand-off
    // asks the server.
    TOnCheckSeverUpdate OnCheckServerUpdate() const { return FOnCheckServerUpdate; }
    void SetOnCheckServerUpdate(TOnCheckSeverUpdate Value) {
        FOnCheckServerUpdate = std::move(Value);
    }
    // The firmware chooser and the catalogue's images of the interactive flash and verify;
    // unassigned, the chooser dialog and the manager's catalogue serve.
    TOnShowFlashAssistant OnShowFlashAssistant() const { return FOnShowFlashAssistant; }
    void SetOnShowFlashAssistant(TOnShowFlashAssistant Value) {
        FOnShowFlashAssistant = std::move(Value);
    }
    TOnLoadFirmwareImage OnLoadFirmwareImage() const { return FOnLoadFirmwareImage; }
    void SetOnLoadFirmwareImage(TOnLoadFirmwareImage Value) {
        FOnLoadFirmwareImage = std::move(Value);
    }

    // ---- Main settings file (manager_settings.cpp)
    void ReadIniSettings();
    void WriteIniSettings();

    // ---- Connection life cycle (connection.cpp)
    bool SetESCInterfacetype(TESCInterfaceType Value);
    void DoBtnConnect();
    void DoBtnDisconnect();
    bool DoConnectInterface();
    bool DoConnectDevice(bool ShowErrors, int32_t Retries);
    bool DoDisconnectInterface(bool FastClose);
    void DoInterfaceConnectionLost(QObject* Sender);
    // The interface's device node vanished, or its device stopped answering while the node
    // stayed, and it has not been connected since; DeviceLostText names its port and which.
    bool DeviceLost() const;
    QString DeviceLostText() const;
    // A run is open whose own box tells a lost device, with what became of each ESC.
    bool LostToldByRun() const;
    void ResetInterfaceData();

    // ---- Keep-alive pause (keep_alive_pause.cpp)
    // Start of an action: true when the caller must return at once (the action runs again by
    // itself once the keep-alive has stopped, or is already pending or running).
    bool HeartBeatOff(const TOnAfterHeartBeatStopped& OnAfterHeartBeatStopped);
    // End of the action: restarts the keep-alive and enables the controls.
    void HeartBeatOn(const TOnAfterHeartBeatStopped& OnAfterHeartBeatStopped);
    // End of an action that closed the link: the slots are emptied, nothing restarts.
    void HeartBeatRelease(const TOnAfterHeartBeatStopped& OnAfterHeartBeatStopped);
    // An action is waiting for the keep-alive to stop or running.
    bool IsActionActive() const;

    // ---- Ports (port_selection.cpp)
    bool EnumComPorts(bool ShowErrors, bool TimerMode);
    void DoOnEnumComPortsTimer();
    bool GetComPortFriendlyList(QStringList& List) const;
    bool GetBaudrateList(QStringList& List, bool Extended) const;
    int32_t IndexOfPort(const QString& aPortFriendlyName) const;
    static QString StripRSSIfromPortFriendlyName(const QString& aPortFriendlyName);
    QString GetPortFriendlyName();
    // The port the user chose while it is gone from the list (a board restarting, a re-created
    // pseudo-terminal): it stays chosen, no other port takes its place, and it is selected again
    // when it is back. Empty while the chosen port is present or none is chosen.
    QString MissingPort() const { return FMissingPort; }
    // Before a connection: a missing port is looked for once more; still missing, the user is
    // told and the result is false.
    bool ChosenPortPresent();
    // Remembers the selected port for the interface kind, for this and the next session: when
    // the user chooses it and on every connection attempt.
    void StoreInterfacePort();
    int32_t RestoreInterfacePortIndex();
    int32_t AutoSelectInterfacePortIndex() const;

    // ---- Status records, master and selection (multi_esc.cpp)
    uint8_t GetESCSelectedMaster() const;
    uint8_t GetESCFirstTargetFound() const;
    uint8_t GetESCSelectedMasterOrFirstTarget() const;
    uint8_t GetSelectedESCCount() const;
    uint8_t GetESCTargetsCount() const;
    uint8_t GetWrongDeviceBrandTargetsCount() const;
    void DeSelectESCAll();
    void SelectESCAllValid(bool allFlashable);
    void SingleSelectESC(uint8_t ESCNum);
    void ClearESCLastResults();
    // With LoadWorkSpace the page shows the ESC's stored settings, unless the pilot's would give
    // way to settings that cannot be written (WorkSpaceKept).
    void SetCurrentESCNum(uint8_t Value, bool LoadWorkSpace);
    void ClearMultiESC(int32_t First, int32_t Last);
    void AnalyzeESCMasterSlaveData();
    void UpdateMultiESCInfo();
    void UpdateMultiESCButtonVisibility();
    void DoBtnESC_MouseDown(int32_t CurrentBtnNum, bool ButtonRight, bool IsShift);
    // The ESC's stored settings are usable, and it may be selected.
    bool IsStoredSetupValid(uint8_t ESCNum) const;
    bool IsESCSelectable(uint8_t ESCNum) const;

    // ---- The check of all channels (multi_esc_check.cpp)
    // RepeatMissing: a flight controller's channels that did not answer get the passes of ESCs
    // still powering up; after a flash or a failed write the ESCs are up, and one that does not
    // answer is reported at once.
    bool CheckMultiESC(int32_t First, int32_t Last, bool ShowInfo, bool RepeatMissing = true);
    bool CheckMultiESCex(const TESCBoolArray& ESCtoCheck, int32_t Retries);
    bool GenerateMultiESCInfo(QString& aInfoMsg);
    void DoBtnCheckMultiESC(bool ReflashFailedTargets, bool ShowInfo);
    void _DoBtnCheckMultiESC();

    // ---- Reading settings (setup_read.cpp)
    void DoBtnReadSetup(bool ReflashFailedTargets, bool ShowInfo);
    void _DoBtnReadSetup();
    bool ReadSetupCurrentESC(bool ShowMsg, bool CheckFlashState, bool IsPreFlash);
    bool ReadDeviceSetupSection(bool ShowError);
    bool ReadDeviceRam(QByteArray& RamMem, int32_t StartOffset, int32_t len);
    bool ReadDeviceRamStatus(TVorlek* aVorlek);

    // ---- Writing settings, clipboard (setup_write.cpp)
    bool WriteSetup(bool MergeName, bool MergeMotorDir, bool MergeThrottle, bool MergeLED,
                    bool MergeCurrentSenseCal, bool MergeMusic, bool ShowErrors);
    void WriteSetupAll(bool MasterSlaveMode);
    void _WriteSetupAll();
    bool WriteDeviceSetupSection(QByteArray Buff, bool Plain);
    // The same for a section enciphered the way the settings Of name (their MCU and layout).
    bool WriteSetupSectionOf(const TVorlek& Of, QByteArray Buff, bool Plain);
    bool AskWriteSetupAfterFixMissingTempProt(uint8_t ESCNum);
    void CopyVorlek();
    void PasteVorlek();
    bool CurrentESCisMaster() const;

    // ---- The start-up music of all ESCs handed to the music editor (music_handoff.cpp)
    bool DoShowMusicEditor();

    // ---- Setup files: ".ini" one ESC, ".ixi" ESC 1..8 (setup_files.cpp)
    bool CreateSetupFileName(QString& FileName, TVorlek* aVorlek, bool IsMultiple);
    bool SaveSetupToIniFile_Multiple(const QString& IniFileName, TVorlek* aVorlek, uint8_t ESCNum);
    bool ReadSetupFromIniFile_Multiple(const QString& FileName, TVorlek* aVorlek, uint8_t ESCNum,
                                       bool& DataAvailable, bool& ESCLayoutRevMatch);
    void DoSaveSetupToIniFile();
    void DoSaveMultipleESCSetupToIniFile();
    void DoReadSetupFromIniFile();
    void DoReadMultipleESCSetupFromIniFile();
    // Why the last setup file was refused or could not be written; empty when none was.
    QString SetupFileError() const { return FSetupFileError; }
    // The save dialog of setup files (tests answer it); an empty one restores Qt's.
    void SetSetupFileSaveDialog(TSaveFileDialogProc Dialog);

    // ---- Firmware state (flash_state.cpp)
    TFlashState TargetFlashState() const { return FTargetFlashState; }
    bool CheckInTargetFlashState(bool Verbose, bool IsPreFlash);

    // ---- Flash primitives (flash_memory.cpp); addresses outside the 16-bit flash space, and
    // erases below the application start at 8192, are refused.
    bool EraseChip(bool Verify, bool ShowProgress, bool Silent);
    bool EraseSetupPage();
    bool EraseSinglePage(int32_t Address);
    bool EraseMultiplePages(int32_t FirstPage, int32_t LastPage);
    bool ReadDeviceFlash(QByteArray& FlashMem, int32_t StartAddress, int32_t len);
    bool ReadDeviceFlash(TByteBlocks& FlashMem, int32_t StartAddress, int32_t len);
    bool ReadDeviceFlashSize(int32_t& FSize);
    bool VerifyDeviceFlash(const QByteArray& FlashStr, int32_t StartAddress, bool* PUserAborted,
                           bool Verbose);

    // ---- The update hand-off (firmware_catalogue.cpp)
    // The status check for an occasion, then the catalogue's refresh; true when it succeeded.
    bool CheckSeverUpdate(TCheckSeverAndUpdateMode CheckServerMode, bool DoThreadSync);
    int64_t LastServerTime() const;

    // ---- The interactive flash (interactive_flash.cpp)
    // The log of a run over ESCs: the run's line ("Flash" and " Vorlek"), each ESC's line with
    // its mark and outcome (1 done, -1 not done, else failed) and the run's outcome.
    static void LogBeginRun(const QString& RunName);
    void LogBeginESCInRun(const QString& RunName) const;
    static void LogESCRunResult(uint8_t ESCNum, int32_t R);
    static void LogRunResult(int32_t R);
    // The read at the start of an ESC's part in a flash or verify run; a device lost in it leaves
    // the ESC's outcome in the last result.
    bool ReadSetupInRun(const QString& RunName, bool ShowError);
    void DoFlashVorlek();
    // Flashes the selected ESCs one after the other; true when every ESC taken was flashed.
    bool Flash();
    // Flashes the current ESC with a firmware the user chooses: 1 done, 0 failed, -1 not done.
    int32_t FlashESC();
    bool FlashVorlek_HexFile(const QString& FileName);
    // Checks, confirms, writes, reads back and reports one image for the current ESC; every
    // failure ends in one error box and false. An empty image abandons (EAbort).
    bool FlashVorlek_BinStringVorlek32(const QByteArray& CodeMem, const QString& SourceDesc);

    // ---- The full write (full_write.cpp)
    // The interface's verify must reject a probe below the application; false (after an error
    // box) when it does not, and flashing is then refused.
    bool CheckInterfaceVerifyWorking();
    // Carries the current ESC's own layout name or current-sense byte into the image's setup
    // page; true when the image changed. A page that does not end the image abandons (EAbort).
    bool PatchVorlek32HexFile(QByteArray& FlashStr);
    // Size check, patch and the link's full write (marker first, setup page last) into the
    // current ESC. An oversized image or a verify mismatch abandons (EAbort).
    bool WriteDeviceFull(QByteArray FlashStr, bool Verify);
    bool WriteDeviceFlash(const QByteArray& FlashStr, int32_t StartAddress);

    // ---- Batch flash without dialogs, for the ESC Flash page (batch_flash.cpp)
    bool FlashVorlek_BinStringVorlek32_New_Prepare();
    // The run that Prepare opened ends (also done by Finish): a lost device is told in a box of
    // its own again.
    void EndFlashRun();
    // The refusals of an image for the current ESC that need nothing from the device (empty,
    // unreadable, prototype, banned, larger than the ESC's flash); a refusal is the ESC's line
    // in the run's results, and false.
    bool CheckBatchImageForESC(const QByteArray& CodeMem);
    // Text is the current ESC's outcome in the run's results and its status record.
    void AddFlashRunResult(const QString& Text);
    // Flashes the image into the current ESC. An ESC whose settings could not be read is only
    // flashed with RecoverESC; its layout cannot be checked against the image.
    bool FlashVorlek_BinStringVorlek32_New(const QByteArray& CodeMem, bool KeepSettings,
                                           bool RecoverESC = false);
    bool FlashVorlek_BinStringVorlek32_New_Finish(bool NoErrorsOccured);
    // The last flash of the run did not start: the settings it puts at stake could not be kept
    // (the reason is in its result), and the ESC is as it was.
    bool FlashNotStarted() const { return FKeepRefused; }
    // After a flash: the settings the ESC had before (BeforeFlash) differ from the new ones and
    // may be written back.
    bool IsKeepSettingsNeeded(const TVorlek& BeforeFlash) const;
    // Writes BeforeFlash, kept as Set, back to the current ESC through the working settings
    // (restored afterwards) and adds the outcome to the last-result text; Set is forgotten once
    // they are read back whole, and never kept a second time. Quiet asks and shows nothing.
    bool WriteKeptSettings(TVorlek& BeforeFlash, bool Quiet, QDateTime KeptAt, const TKeptRef& Set);
    QDateTime KeptBeforeFlashAt();

  private:
    // A set a write kept of its own settings: forgotten when the write ends before any erase or
    // write command went to the ESC, since nothing of the ESC changed and its settings are where
    // they were; once a command went, it stays kept until the caller has read the write back.
    class TOwnKeptSet {
      public:
        explicit TOwnKeptSet(TVorlekInterfaceManager& Manager) : FManager(Manager) {}
        ~TOwnKeptSet();
        TOwnKeptSet(const TOwnKeptSet&) = delete;
        TOwnKeptSet& operator=(const TOwnKeptSet&) = delete;
        void Hold(const TKeptRef& Set);
        // The write has been read back whole: the set is forgotten now.
        void ReadBackWhole();

      private:
        TVorlekInterfaceManager& FManager;
        TKeptRef FSet;
        uint64_t FCommandsAtKeep = 0;
    };
    // False when the settings the ESC has could not be kept and the flash must not start (its
    // text is the last result). FFlashKept tells the set the flash carries.
    bool RecallSettingsBeforeFlash(TVorlek& BeforeFlash, TOwnKeptSet& Own);
    // After the flash was read back whole, with no write-back of BeforeFlash to come: its own set
    // goes, and an earlier one only where the ESC now holds it.
    void ForgetUnneededFlashSet(const TVorlek& BeforeFlash, bool Fit);

  public:
    // ---- Kept settings (kept_settings.cpp): what an ESC is to hold until its write has been read
    // back whole, by the ESC's unique id, in memory and on disk (kept_settings_file)
    // Keeps Settings for the current ESC beside every set kept for it, in a slot no file stands
    // in (Kept tells which); nothing is kept for a unique id that is not unique on the
    // connection. Refused when no slot is free or the settings cannot be put on disk: the action
    // that was to write the ESC must not start, and says so; the last result is why, without the
    // ESC's number.
    enum class TKeepOutcome : uint8_t { Kept, NotKept, Refused };
    TKeepOutcome KeepSettings(TKeptKind Kind, TVorlek& Settings, TKeptRef& Kept);
    // The settings kept for ESC ESCNum, by the unique id its last read found, read with its
    // bootloader revision: of two sets the newest that fits it and whose key is proven, else the
    // newest; whether they fit it is KeptSettingsMisfit's to say.
    TKeptSettings* FindKeptSettings(uint8_t ESCNum);
    // Set is gone, on disk and in memory, whatever it waits for: by what was recorded of it.
    void ForgetKeptSet(const TKeptRef& Set);
    // Set, which the current ESC already holds whole, is forgotten, and the log says so.
    void ForgetKeptSetTheESCHolds(const TKeptRef& Set);
    // After a read that offers remedies: kept settings of the current ESC that fit it are offered
    // to be written back; true when they were written and read back whole.
    bool OfferKeptWriteBack();

    // The layout of the firmware for ESC ESCNum, whose section was read whole and found erased
    // or damaged: the one layout of every other ESC of the connection whose bootloader reports
    // the same MCU and whose settings read whole (From: the first of them). False when there is
    // no such ESC or they differ.
    bool NeighbourFirmwareLayout(uint8_t ESCNum, QString& Layout, uint8_t& From) const;
    // The target the current ESC is checked as when its neighbours' layout stands in for its own:
    // that layout and where it came from.
    QString NeighbourLayoutTarget(const QString& Layout, uint8_t From) const;
    // True when settings are kept for ESC ESCNum, by the unique id its last read found, that fit
    // its MCU and layout and that the key loaded now enciphers for it: the key they were kept
    // with, or, where that was not noted, one proven to be the ESC's.
    bool IsKeptFor(uint8_t ESCNum);
    // Settings kept for ESC ESCNum fit its MCU and layout but need another key, or one not
    // proven to be the ESC's: no flash, write or keep drops or replaces them.
    bool KeptSettingsAwaitKey(uint8_t ESCNum);
    using TKeptSets = std::array<TKeptSettings, KeptSlots>;

    // ---- A section no key deciphers, weighed against the other ESCs and the kept settings
    // (undeciphered_section.cpp)
    void WeighUndecipheredSections();
    void WeighUndecipheredSection(uint8_t ESCNum, const TKeptSettings* Kept);

  private:
    uint8_t ESCDecipheredBesides(uint8_t ESCNum) const;
    int UndecipheredESCCount() const;
    // No other ESC of the connection than ESCNum reports Id.
    bool IsUniqueIdOnConnection(const QByteArray& Id, uint8_t ESCNum) const;
    // Kept fits the MCU of ESC ESCNum and the layout its last read names, if it names one.
    bool KeptSettingsFit(const TVorlek& Kept, uint8_t ESCNum) const;
    QString KeptSettingsMisfit(const TKeptSettings& Kept, uint8_t ESCNum) const;
    QString KeptKeyMisfit(const TKeptSettings& Kept, uint8_t ESCNum) const;
    void NoteKeptKey(TKeptSettings& Kept, uint8_t ESCNum);
    QString KeyProof(const TKeptSettings& Kept, uint8_t ESCNum) const;
    // Every set kept for ESC ESCNum, its keys noted where proven; nullptr when nothing is kept or
    // its id is not its own on the connection.
    TKeptSets* KeptSetsOf(uint8_t ESCNum);
    // Kept holds settings that fit ESC ESCNum and wait for their key; false for an empty slot.
    bool WaitsForKey(const TKeptSettings& Kept, uint8_t ESCNum) const;
    QString NoSlotText(const TKeptSets* Sets, TKeptKind Kind) const;
    QString KeptSetLine(const TKeptSettings* Set, int Slot) const;
    // The set Ref names, as held in memory; nullptr when none.
    TKeptSettings* KeptSetOf(const TKeptRef& Ref);
    // Every set kept for ESC ESCNum but Offered (nullptr when none may be offered), in one text
    // for the read; empty when there is none.
    QString KeptSetsNotOffered(uint8_t ESCNum, const TKeptSettings* Offered, bool& Shown);
    void TellKeptSetsNotOffered(uint8_t ESCNum, const TKeptSettings* Offered);
    QString KeptWriteBackQuestion(const TKeptSettings& Kept) const;
    void OfferToForgetKeptSettings(const TKeptRef& Set);
    void LeaveKeptSettingsDeclined(const TKeptRef& Set);
    bool WriteBackKeptSettings(const TKeptRef& Set);
    bool WriteBackKeptSection(TVorlek& Kept, const TKeptRef& Set);
    void OfferKeptWriteBacksOfReadESCs();

  public:
    // ---- Verifying firmware (verify_flash.cpp: one ESC and the batch; verify_run.cpp: the
    // interactive verify action)
    bool VerifyFlashMemoryArm_Prepare();
    bool VerifyFlashMemoryArm(const QByteArray& MemFlashFile, bool& UserAborted);
    bool VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool UserAborted);
    // The run that Prepare opened ends (also done by Finish): a lost device is told in a box of
    // its own again.
    void EndVerifyRun();
    // Text is the current ESC's outcome in the verify run's results and its status record.
    void AddVerifyRunResult(const QString& Text);
    int32_t VerifyESC();
    bool Verify();
    void DoVerifyVorlek();
    // The open dialog for a firmware HEX file of the current ESC, in the remembered folder; the
    // chosen folder is remembered. False when cancelled.
    bool SelectFirmwareHexFile(QString& FileName);

  private:
    void CreateLinks();
    // The link calls of the connection life cycle, by kind.
    void ConnectInterfaceLink();
    void DisconnectInterfaceLink(bool FastClose);
    bool ConnectDeviceLink(bool ShowErrors);
    void UpdateRecordAfterConnect(bool Connected, bool Attempted);
    void ShowConnectDeviceFailure();
    void WaitAfterFlightCtrlConnect();
    void StartPortScanTimer(int32_t IntervalMs);
    // Empties both slots and gives the input and the controls back.
    void EndActionPause();
    void ResumeAfterHeartBeatStopped();
    QStringList LinkPortFriendlyList() const;
    // The friendly name of the link's selected port without its suffix; empty when none.
    QString SelectedPortName() const;
    // Selects by index after a fresh port list, keeping a chosen port that has gone (Chosen).
    void SelectEnumeratedPort(const QString& Chosen);
    // The port remembered for the interface kind ("..." when none); reading it also restores
    // the flight-controller link's line settings.
    QString StoredInterfacePort();
    // The port stays chosen while it is gone; nothing is selected in its place.
    void MarkPortMissing(const QString& aPort);
    QString MissingPortText() const;
    QString ESCInfoHint(uint8_t ESCNum) const;
    QString ESCButtonCaption(uint8_t ESCNum) const;
    // Pieces of the check.
    void RepeatCheckMultiESC(int32_t First, int32_t Last, const TESCBoolArray& FoundBefore,
                             bool& DisplayOpened);
    int32_t CollectMissingESCs(int32_t First, int32_t Last, int32_t Repetition,
                               const TESCBoolArray& FoundBefore, TESCBoolArray& Marks) const;
    void LogChannelSkipped(uint8_t ESCNum);
    bool CheckOneESC(uint8_t ESCNum, int32_t Retries, bool DisplayActive);
    void ShowMultiESCInfo();
    QString MultiESCInfoLine(uint8_t ESCNum, bool& Ok) const;
    // The status text of what the check found in First..Last.
    QString FoundESCText(int32_t First, int32_t Last) const;
    QString AddMasterSlaveLines(uint8_t ESCNum, QString L) const;
    bool ReflashFailedESCs();
    void WarnOutdatedFCInterface();
    // Pieces of reading and writing.
    void TakeReadSettings(TVorlek& Stored);
    bool WriteSetupSteps(TVorlek& Target, const std::array<bool, 6>& Flags,
                         TWriteSetupProgress& Progress);
    QString SentSectionFailure(TVorlek& Stored, const QByteArray& Section, const TVorlek& Target,
                               const std::array<bool, 6>& Flags);
    QString AfterFailedWriteText(uint8_t ESCNum, const TWriteSetupProgress& Progress);
    // The outcome of the write to ESC ESCNum that lost its device.
    static QString LostWriteText(int32_t ESCNum, const TWriteSetupProgress& Progress);
    bool ApplyMerge(TVorlek& Target, const TVorlek& Source, const std::array<bool, 6>& Flags);
    void RecheckAfterFailedWrite();
    void PutBackPilotsSettings(TVorlek& Pilots, const std::vector<uint8_t>& Chosen);
    // The settings the page shows, and those a write sends, stay as they are instead of the
    // current ESC's stored ones.
    bool WorkSpaceKept() const;
    // The page shows the current ESC's stored settings, or keeps the pilot's (WorkSpaceKept).
    void LoadWorkSpace();
    // The page shows the current ESC's stored settings, whatever they are.
    void ShowStoredSettings();
    // Pieces of the setup files.
    bool ReadSetupFromIni(const TMemIniFile& Ini, TVorlek& aVorlek, uint8_t ESCNum,
                          bool& DataAvailable, bool& ESCLayoutRevMatch);
    bool RefuseDamagedSections(const TMemIniFile& Ini);
    void ReadMultipleESCSetupFile(const QString& Name);
    QString SetupFileLinePrefix(uint8_t ESCNum) const;
    // Pieces of the firmware state.
    enum class TFlashStateAnswer : uint8_t { Flash, Refuse };
    TFlashState ClassifyFlashState() const;
    TFlashStateAnswer AskForFlashState(bool IsPreFlash);
    TFlashStateAnswer OfferNewRevision(const QString& Question);
    TFlashStateAnswer TellWhatTheESCNeeds();
    TFlashStateAnswer OfferReflash(const QString& Question);
    bool MayOfferRecovery() const;
    // Pieces of the interactive flash.
    QString PreferredFlashRevision() const;
    int32_t RunOverSelectedESCs(const QString& RunName, int32_t& Done,
                                const std::function<int32_t()>& One);
    QString LostRunText(const QString& RunName, const std::vector<uint8_t>& Run, size_t Cut,
                        const QString& CutText, const TVorlek& Known) const;
    bool FlashImageSteps(const QByteArray& CodeMem, const QString& SourceDesc, TVorlek& File,
                         bool& Flashed, int64_t& Elapsed);
    bool CheckImageAgainstTarget(const TVorlek& File, QString& Severe, QString& Warning,
                                 QString& Current, QString& Detail);
    // Why an image may never be flashed, whatever the ESC: a prototype kind or a banned
    // revision; empty when it may.
    static QString ImageRevisionRefusal(const TVorlek& File);
    void OfferKeptSettings(TVorlek& BeforeFlash, const QDateTime& KeptAt, bool& Result);
    void ReportFailedFlash(uint8_t EscNum, const TVorlek& File, bool Flashed, int64_t Elapsed,
                           bool RunTells);
    void CreateFirmwareCatalogue();
    int32_t ChooseFirmware(const QString& PreferredRev, const QString& Title, bool VerifyOnly);
    QByteArray LoadFirmwareImage(int32_t Index);
    // Pieces of flashing and verifying.
    bool PatchSetupPage(QByteArray& FlashStr, const std::function<bool(QByteArray&)>& Edit);
    bool IsVerifyMismatchReported() const;
    bool BatchFlashSteps(const QByteArray& CodeMem, TVorlek& File, bool KeepSettings,
                         bool RecoverESC, bool& Reached, int64_t& Elapsed);
    bool CheckBatchTarget(const TVorlek& File, bool RecoverESC);
    int32_t KnownFlashSize(const TVorlek& File) const;
    bool CheckBatchImage(const QByteArray& CodeMem, TVorlek& File);
    bool KeepUnrestoredSettings(TVorlek& BeforeFlash, const TVorlek& File);
    QString NotStartedFlashText(uint8_t EscNum) const;
    QString UnfinishedFlashText(uint8_t EscNum, const TVorlek& File, bool Reached,
                                int64_t Elapsed) const;
    bool FullWriteReachedESC() const;
    void ShowUnrestoredSettings();
    bool WriteImageAndReadBack(const QByteArray& CodeMem, const TVorlek& File, TVorlek& BeforeFlash,
                               bool& Written, int64_t& Elapsed);
    int32_t VerifyChosenImage(int32_t Index, bool& UserAborted);

    std::unique_ptr<TVorlek> FVorlekClipbrd;
    std::unique_ptr<TVorlek> FVorlekWork;
    TVKBInterface* FVKBInterf = nullptr;
    TFlightCtrlIntf* FCfIntf = nullptr;
    TUniSerialInterface* FUniSerialInterf = nullptr;
    uint8_t FCurrentESCNum = 1;
    TESCInterfaceType FESCInterfaceType = TESCInterfaceType::_InterfaceInvalid;
    TESCArray FESCs_stored{};
    std::array<std::unique_ptr<TVorlek>, ESCSlotCount> FVorlek_stored;
    TVorlekMusicAr FVorlekMusicAr{};
    QString FLastResultMsg;
    QTimer* FComportListTimer = nullptr;
    bool FESCwasFlashedIncurrentIFConnection = false;
    TByteBlocks FLastReadSetupMem;
    bool FPlaybackMinusOneOctave = true;
    bool FShowSpacesInMusicScript = true;
    bool FShowNumeratorInMusicScript = true;
    bool FMergeLED = false;
    bool FMergeMusic = false;
    bool FMergeThrottle = true;
    bool FMergeMotorDir = false;
    bool FMergeCurrentSenseCalibration = false;
    bool FShowSuccessMsg = true;
    TDeviceDataFlow FOnDeviceDataFlow;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
    TOnUpdateInterfaceConnectionState FOnUpdateInterfaceConnectionState;
    TOnSetupToControls FOnSetupToControls;
    TOnUpdateCopyPasteBtnVisibility FOnUpdateCopyPasteBtnVisibility;
    TOnUpdateMultiESCInfo FOnUpdateMultiESCInfo;
    TOnUpdateMultiESCButtonVisibility FOnUpdateMultiESCButtonVisibility;
    TOnESCInterfacetypeChange FOnESCInterfacetypeChange;
    TOnUpdateLastResultMsg FOnUpdateLastResultMsg;
    TOnUpdateControlsDisable FOnUpdateControlsDisable;
    TOnEnumComports FOnAfterEnumComports;
    QString FAllFlashResults;
    QString FAllVerifyResults;
    bool FTestPortOnEnum = false;
    bool FAutoPortScan = false;
    TOnEnableControls FOnEnableControls;
    bool FUseHidDevices = false;
    bool FIsComPortsEmuerating = false;
    TOnEnumComports FOnBeforeEnumComports;
    TOnCheckSeverUpdate FOnCheckServerUpdate;
    std::unique_ptr<TFirmwareHexFiles> FFWHexFiles;
    std::unique_ptr<TServerUpdate> FServerUpdate;
    TOnShowFlashAssistant FOnShowFlashAssistant;
    TOnLoadFirmwareImage FOnLoadFirmwareImage;
    // A settings write that asks nothing and shows no box: the write-back of a batch flash.
    bool FQuietSetupWrite = false;
    // The link's full write of the current ESC has begun, after this many erase and write
    // commands: the ESC may be marked from then on. None before it begins.
    std::optional<uint64_t> FFullWriteFrom;
    // Settings a batch flash could not write back, and their ESC, until the finish step.
    std::unique_ptr<TVorlek> FUnrestoredSettings;
    // What each ESC is to hold until its write has been read back whole, by the ESC's unique id.
    std::map<QByteArray, TKeptSets> FKeptSettings;
    // The unique ids whose kept settings were offered in the running action: one question each.
    std::set<QByteArray> FKeptOffered;
    // The unique ids whose kept settings were declined, or told not to fit, in this connection:
    // not asked again until a new connection or new settings kept for the ESC.
    std::set<QByteArray> FKeptSettled;
    // While kept settings are written back: the set, which the write keeps no second time.
    const TKeptRef* FWriteBack = nullptr;
    // The set the running flash carries: kept by it, or kept before it began.
    TKeptRef FFlashKept;
    // The last keep was refused: the write it was for did not start.
    bool FKeepRefused = false;
    // Erase and write commands that went to an ESC, as the links announce them.
    uint64_t FEraseOrWriteCommands = 0;
    uint8_t FUnrestoredESCNum = 1;
    int32_t FConnectDeviceRetry = 5;
    TOnAfterHeartBeatStopped FOnAfterHeartBeatStopped;
    TOnAfterHeartBeatStopped FRunning;
    // While an action holds the slots, the pilot's input reaches only the display's Cancel.
    std::unique_ptr<TCancelOnlyInput> FOnlyCancel;
    // The pending action may now run: set by the resumption after the keep-alive stopped, so
    // that only that call, and no second press, starts it.
    bool FResumeGranted = false;
    QString FPortFriendlyName;
    // The port whose device vanished or fell silent, until the next connect; whether it fell
    // silent, its port staying.
    QString FLostDevicePort;
    bool FLostDeviceSilent = false;
    QString FMissingPort;
    // The extra ports (simulators) present at the last listing.
    QStringList FExtraPorts;
    bool FSetupToControlsEnabled = true;
    // A batch flash run is open: its summary tells a lost device.
    bool FFlashRunOpen = false;
    // A verify run is open: its summary tells a lost device.
    bool FVerifyRunOpen = false;
    // A settings write to the selected ESCs is open: its summary tells a lost device.
    bool FSetupWriteRunOpen = false;
    // The last write to one ESC sent its section, or gave way to the flash the ESC needed.
    bool FSetupWriteReachedESC = false;
    // The main window's flash or verify over the selected ESCs is open: its box tells a lost
    // device with what became of the ESC the loss cut.
    bool FESCRunOpen = false;
    // The run has begun a full write of an ESC: the ESC must be restarted before use.
    bool FFlashRunWrote = false;
    // An ESC of the flash run had an outcome other than a flash that did not start for want of
    // a place to keep its settings.
    bool FFlashRunTried = false;
    TFlashState FTargetFlashState = _FlashStateUnknown;
    bool FIsCheckingInTargetFlashState = false;
    bool FWriteSetupMasterSlaveMode = false;
    bool FReflashFailedTargets = false;
    bool FShowCheckMultiESCInfo = false;
    bool FShowReadSetupInfo = false;
    // The run's one summary box names every ESC whose settings the keys do not decipher: its
    // reads show no box of their own for that.
    bool FKeyFaultsInSummary = false;
    // Within its scope a run whose summary is shown (InSummary) tells key faults there.
    class TKeyFaultsInSummary {
      public:
        TKeyFaultsInSummary(TVorlekInterfaceManager& Manager, bool InSummary)
            : FFlag(Manager.FKeyFaultsInSummary),
              FOuter(std::exchange(FFlag, FFlag || InSummary)) {}
        ~TKeyFaultsInSummary() { FFlag = FOuter; }
        TKeyFaultsInSummary(const TKeyFaultsInSummary&) = delete;
        TKeyFaultsInSummary& operator=(const TKeyFaultsInSummary&) = delete;

      private:
        bool& FFlag;
        bool FOuter;
    };
    TSaveFileDialogProc FSetupFileSaveDialog;
    QString FSetupFileError;
};
