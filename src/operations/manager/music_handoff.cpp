// The start-up music of all ESCs handed to the music editor and its tunes taken back: into the
// working settings when the ESCs are handled as master and slaves, else into each ESC's stored
// settings, written to the ESCs when the user agrees.

#include "operations/manager/interface_manager.h"

#include "operations/music/music_editor_all.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"

namespace {

// Copies one tune, its note configuration and note array, into a settings object.
void TakeMusic(TVorlek& V, const TVorlekMusic& Music) {
    V.Set_Eep_Note_Config(Music.Eep_Note_Config);
    V.Set_Eep_Note_Array(Music.Eep_Note_Array);
}

}  // namespace

// Hands copies of every channel's stored tune to the editor, then takes the edited tunes back once
// they are applied. ESCs are handled one by one when nothing is connected, or when music is not
// merged and more than one ESC is selected. With FMergeMusic off, three selected ESCs are handled
// one by one, while a single one uses the shared settings.
bool TVorlekInterfaceManager::DoShowMusicEditor() {
    TMusicEditorContext Context;
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        const TVorlek& Stored = *Vorlek_stored(I);
        FVorlekMusicAr[I - 1] = {Stored._Eep_Note_Array(), Stored._Eep_Note_Config()};
        Context.VorlekAr[I - 1] = Vorlek_stored(I);
        Context.Selected[I - 1] = ESCrec(I).Selected;
        Context.TargetFound[I - 1] = ESCrec(I).TargetFound;
    }
    const bool Connected = InterfaceConnected();
    const bool Individual = !Connected || (!FMergeMusic && GetSelectedESCCount() > 1);
    Context.VorlekWork = FVorlekWork.get();
    Context.VorlekMusicAr = &FVorlekMusicAr;
    Context.ShowMulti = Individual;
    Context.ShowNumeratorInScript = &FShowNumeratorInMusicScript;
    Context.ShowSpacesInScript = &FShowSpacesInMusicScript;
    Context.PlaybackMinusOneOctave = &FPlaybackMinusOneOctave;
    const bool Applied = ExecuteMusicEditor(Context);
    if (Applied) {
        if (!Individual) {
            // Shared mode takes only the current ESC's tune, into the work settings.
            TakeMusic(*FVorlekWork, FVorlekMusicAr[FCurrentESCNum - 1]);
        } else if (!Connected) {
            // Without a connection every stored setting takes its tune, and nothing is written.
            for (uint8_t I = 1; I <= MaxESCNum; ++I)
                TakeMusic(*Vorlek_stored(I), FVorlekMusicAr[I - 1]);
        } else if (MsgDlgConfirmYesNo(
                       ConvertEscapes(QStringLiteral(
                           "Do you want to write the Music paramters now to each individual "
                           "ESC?\\n\\nNote: the application is now in a special mode, with the "
                           "ability to handle the ESCs individually.\\nRight after the write "
                           "operation (Yes) or closing this dialog (No) the application will fall "
                           "back into the normal Master/Slave mode.")),
                       TMsgDlgBtn::mbNo)) {
            // Only on Yes is each tune taken, corrected by FixMusicNoteCtoD, and all ESCs written.
            // On No, the edits are dropped.
            for (uint8_t I = 1; I <= MaxESCNum; ++I) {
                TakeMusic(*Vorlek_stored(I), FVorlekMusicAr[I - 1]);
                Vorlek_stored(I)->FixMusicNoteCtoD();
            }
            WriteSetupAll(false);
        }
    }
    // The info is refreshed whether or not the editor's result was applied.
    UpdateMultiESCInfo();
    return Applied;
}
