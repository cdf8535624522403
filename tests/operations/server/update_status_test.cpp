/*
 * Checks the update-status client against the test HTTPS server: how a status reply splits into
 * status, text and address, how an available version is read from the text, and what
 * CheckSeverAndUpdate does in each check mode. The fixture points the program's server settings at
 * a fresh server and records URLs in place of the desktop opener. It also clears the stored check
 * times and last version, so each test sees only its own replies. Scripted dialogs record every
 * message box and answer with the buttons queued by Press.
 */
#include "operations/server/update_status.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/store/main_ini_file.h"
#include "operations/net/url_helper.h"
#include "operations/server/wall_clock.h"
#include "test_https_server.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The status runs up to and including the first '>'. The expected values show that a field counts
// only when it starts right after that '>' or right after the ';' that closes text, and only when
// its own ';' ends it. A stray ';', a word in between or a missing terminator drops the field.
TEST(StatusReply, FieldsAreTakenInTheirPlaceOnly) {
    const struct {
        const char* Reply;
        const char* Status;
        const char* Text;
        const char* Address;
    } Cases[] = {
        {"OK>", "OK>", "", ""},
        {"MAY_UPDATE>text=Version 1045 available;url=https://x.org/d;", "MAY_UPDATE>",
         "Version 1045 available", "https://x.org/d"},
        {"UPDATE>url=https://x.org/d;", "UPDATE>", "", "https://x.org/d"},
        {"UPDATE>;text=late;", "UPDATE>", "", ""},
        {"OK>text=a;b;url=https://x.org;", "OK>", "a", ""},
        {"no status here", "", "", ""},
        {"text=before>text=after;", "text=before>", "after", ""},
        {"OK>text=unterminated", "OK>", "", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Reply);
        const TStatusReply Reply = SplitStatusReply(Case.Reply);
        EXPECT_EQ(Reply.Status, Case.Status);
        EXPECT_EQ(Reply.Text, Case.Text);
        EXPECT_EQ(Reply.Address, Case.Address);
    }
}

// Only an all-digit word directly before "available" gives a version, with any spacing between
// them. Letters in the word, a number after "available", an empty text or a number beyond the
// range of int32_t all give 0.
TEST(StatusReply, AvailableVersionIsTheWordBeforeAvailable) {
    const struct {
        const char* Text;
        int32_t Version;
    } Cases[] = {
        {"Version 1045 available", 1045},
        {"1045 available", 1045},
        {"Version 1045  available", 1045},
        {"Version x10 available", 0},
        {"no number available", 0},
        {"abc available", 0},
        {"available 1045", 0},
        {"", 0},
        {"Version 99999999999 available", 0},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(ParseAvailableVersion(Case.Text), Case.Version);
    }
}

class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        SetProductName("VorlekPlovix32xl");
        ASSERT_TRUE(Server.Started());
        SetServerSettings(Server.Settings());
        PreviousOpener = SetDesktopOpener([this](const QUrl& Url) {
            Opened.push_back(Url.toString());
            return true;
        });
        // Cleared so that no check time or version left by an earlier test changes what this
        // test's first check does.
        LastTimeCheckedUpdate = {};
        LastServerStatusOkTime = {};
        LastVersionChecked = 0;
    }
    // Puts back the real opener and empties the settings and product name, so later tests start
    // unconfigured.
    void TearDown() override {
        SetDesktopOpener(PreviousOpener);
        SetServerSettings({});
        SetProductName({});
    }
    // Puts Reply on the server and runs one check. Duration starts at -1, so the expectation
    // proves that the check wrote an elapsed time.
    bool Check(TCheckSeverAndUpdateMode Mode, const QByteArray& Reply) {
        Server.PutStatusReply(Reply);
        int64_t Duration = -1;
        const bool Result = CheckSeverAndUpdate(Mode, false, Duration, 0);
        EXPECT_GE(Duration, 0);
        return Result;
    }

    TTestHttpsServer Server;
    TScriptedMsgDialogs Dialogs;
    TDesktopOpener PreviousOpener;
    std::vector<QString> Opened;
};

// The query names the product and version 1044, which the dialogs show as 1.0.4.4. Test level 3
// adds a test parameter. The automatic check sends the level-0 query to /status.php.
TEST_F(UpdateCheck, QueryCarriesProductVersionAndTestLevel) {
    EXPECT_EQ(StatusQuery(0), ".php?p=VorlekPlovix32xl&v=1044");
    EXPECT_EQ(StatusQuery(3), ".php?p=VorlekPlovix32xl&v=1044&test=aaa");
    EXPECT_TRUE(Check(_AUTO_CHECK, "OK>"));
    EXPECT_EQ(Server.Requests(), QStringList{"GET /status.php?p=VorlekPlovix32xl&v=1044"});
}

// An automatic check that gets OK> shows nothing but records the status time. A manual one tells
// the user they are up to date.
TEST_F(UpdateCheck, LatestVersionIsToldOnlyWhenAsked) {
    EXPECT_TRUE(Check(_AUTO_CHECK, "OK>"));
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_TRUE(LastServerStatusOkTime.isValid());
    EXPECT_TRUE(Check(_MANUAL_CHECK, "OK>"));
    EXPECT_EQ(
        Dialogs.Texts(),
        QStringList{"You are using the latest available version 1.0.4.4 of VorlekPlovix32xl"});
}

// With Yes queued, the confirmation hands the https address to the opener unchanged. Version 1045
// is shown as 1.0.4.5.
TEST_F(UpdateCheck, NewVersionIsAnnouncedWithItsHttpsPage) {
    Dialogs.Press(TMsgDlgBtn::mbYes);
    EXPECT_TRUE(
        Check(_MANUAL_CHECK, "MAY_UPDATE>text=Version 1045 available;url=https://x.org/dl?a=1;"));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg,
              "A new version  1.0.4.5 of VorlekPlovix32xl is available!\nDo you want to go to "
              "the webpage and download it?");
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Opened, std::vector<QString>{"https://x.org/dl?a=1"});
}

// With no number in the text, the box shows the text itself, with the escaped \n turned into a
// line break. An http address is not offered to the opener.
TEST_F(UpdateCheck, ServerTextWithoutNumberIsShownAsItIsAndPlainPagesAreNotOffered) {
    EXPECT_TRUE(Check(_AUTO_CHECK, "MAY_UPDATE>text=<b>Get it</b>\\nsoon;url=http://x.org/;"));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg, "<b>Get it</b>\nsoon");
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtInformation);
    EXPECT_TRUE(Opened.empty());
}

// The automatic check shows the 1050 notice and keeps 1050. A flash check of 1051 shows no box and
// leaves 1050. A refused UPDATE> makes the flash check fail with a warning. A bad status stays
// silent on an automatic check, is shown on a manual one, and never sets the status time.
TEST_F(UpdateCheck, OccasionsDecideWhatIsShown) {
    EXPECT_TRUE(Check(_AUTO_CHECK, "MAY_UPDATE>text=Version 1050 available;"));
    EXPECT_EQ(LastVersionChecked, 1050);
    EXPECT_TRUE(Check(_FLASH_CHECK, "MAY_UPDATE>text=Version 1051 available;"));
    EXPECT_EQ(LastVersionChecked, 1050);
    EXPECT_EQ(Dialogs.Boxes.size(), 1u);

    Dialogs.Press(TMsgDlgBtn::mbNo);
    EXPECT_FALSE(Check(_FLASH_CHECK, "UPDATE>url=https://x.org/;"));
    ASSERT_EQ(Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(Dialogs.Boxes[1].Kind, TMsgDlgType::mtWarning);
    EXPECT_TRUE(Opened.empty());

    LastServerStatusOkTime = {};
    EXPECT_FALSE(Check(_AUTO_CHECK, "ERR>"));
    EXPECT_EQ(Dialogs.Boxes.size(), 2u);
    EXPECT_FALSE(Check(_MANUAL_CHECK, "garbage"));
    ASSERT_EQ(Dialogs.Boxes.size(), 3u);
    EXPECT_TRUE(Dialogs.Boxes[2].Msg.startsWith("Following Message received:\n\n\n(Time elapsed"));
    EXPECT_FALSE(LastServerStatusOkTime.isValid());
}

// The altered address makes the server answer 404. The automatic check fails silently, the manual
// one shows the client's message, and no check time is stored.
TEST_F(UpdateCheck, FailedRequestShowsTheClientsMessageUnlessAutomatic) {
    TServerSettings Settings = Server.Settings();
    Settings.StatusAddress += "-missing";
    SetServerSettings(Settings);
    EXPECT_FALSE(Check(_AUTO_CHECK, "OK>"));
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_FALSE(Check(_MANUAL_CHECK, "OK>"));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.startsWith(
        "Following Message received:\nServer connection error!\n(File not found)\n\n"))
        << Dialogs.Boxes[0].Msg.toStdString();
    EXPECT_FALSE(LastTimeCheckedUpdate.isValid());
}

}  // namespace
