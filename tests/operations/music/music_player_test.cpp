#include "operations/music/music_player.h"

#include "common/scripted_msg_dialogs.h"

#include <gtest/gtest.h>

TEST(MusicPlayer, WithoutAnAudioOutputPlayingIsAMessage) {
    TScriptedMsgDialogs Dialogs;
    TQtMusicPlayer Player([] { return false; });
    EXPECT_FALSE(Player.Play("/music/MusicTest.wav"));
    Player.Stop();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtWarning);
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.startsWith("No audio output device found"));
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.contains("\"/music/MusicTest.wav\""));
}
