// Local firmware with an update server configured that cannot be reached or answers nonsense:
// the flash and the verify over every ESC go on as without a server, and the failure is logged
// and shown once for the run.

#include "operations/manager/confirm_answers.h"
#include "operations/manager/multi_esc_flash_fixture.h"

#include "foundation/log_tree_text.h"
#include "operations/server/server_settings.h"
#include "operations/server/server_update.h"
#include "operations/server/test_https_server.h"
#include "operations/server/update_status.h"

namespace {

const QString ServerFailureBox = "Following Message received:";

class UnreachableServerTest : public MultiEscFlashTest {
  protected:
    UnreachableServerTest() {
        // The manager's own update hand-off, not the fixture's stand-in.
        Manager->SetOnCheckServerUpdate(nullptr);
        LastServerStatusOkTime = {};
    }
    ~UnreachableServerTest() override { SetServerSettings({}); }

    // Two ESCs that hold Section, with the local firmware Image.
    void StartTwoEscs(const TeeSetupVorlek32& Section, const QByteArray& AImage) {
        Image = AImage;
        StartEscs({Section, Section});
        LogSwitchOn();
        LogClear();
    }

    void ExpectReportedOnce() const {
        EXPECT_EQ(Dialogs.Texts().filter(ServerFailureBox).size(), 1)
            << Dialogs.Texts().join(" | ").toStdString();
        EXPECT_TRUE(LogTreeText(LogItems()).contains(ServerNotReachedText));
        EXPECT_TRUE(Results.contains(ServerNotReachedText));
    }

    QByteArray Code(const QByteArray& Bytes) const { return Bytes.mid(8192, 0x7B00 - 8192); }

    TConfirmAnswers Confirm;
};

TEST_F(UnreachableServerTest, TheFlashOfEveryESCGoesOnWithTheLocalFirmware) {
    TServerSettings Closed;
    Closed.StatusAddress = "https://127.0.0.1:1/status";
    Closed.FilesAddress = "https://127.0.0.1:1/files/";
    SetServerSettings(Closed);
    StartTwoEscs(RevisionSection("Motor", 32, 90),
                 FirmwareImage(Stored(RevisionSection("New Firmware", 32, 100))));
    Confirm.Answer(true);
    Confirm.Answer(true);

    EXPECT_TRUE(Manager->Flash());
    EXPECT_EQ(ChooserCalls.size(), 2);
    for (int Channel = 0; Channel < 2; ++Channel)
        EXPECT_EQ(Code(Adapter->Engine().Flash(Channel)), Code(Image)) << Channel;
    ExpectReportedOnce();
}

TEST_F(UnreachableServerTest, TheVerifyOfEveryESCGoesOnAgainstAServerThatAnswersNonsense) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    Server.PutStatusReply("<html><body>Internal trouble</body></html>");
    SetServerSettings(Server.Settings());
    const TeeSetupVorlek32 Section = RevisionSection("Motor", 32, 90);
    StartTwoEscs(Section, FirmwareImage(Stored(Section)));
    // The ESCs hold the local firmware.
    for (int Channel = 0; Channel < 2; ++Channel)
        Adapter->Engine().SetFlash(Channel, 8192, Image.mid(8192, EscSetupAt - 8192));

    EXPECT_TRUE(Manager->Verify());
    EXPECT_EQ(ChooserCalls.size(), 2);
    EXPECT_EQ(Dialogs.Texts().filter("No differences found.").size(), 2)
        << Dialogs.Texts().join(" | ").toStdString();
    EXPECT_EQ(Server.Requests().filter("/status.php").size(), 1);
    ExpectReportedOnce();
}

}  // namespace
