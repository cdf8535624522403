/*
 * Connects one ESC through the four-way rig's fixture, then checks what the client reports about
 * the interface, its protocol and the ESC, and that no dialog text appeared meanwhile.
 */
#include "links/four_way_rig.h"

namespace {

using UniSerialInterfaceTest = FourWayRigTest;

TEST_F(UniSerialInterfaceTest, ConnectsInterfaceAndEsc) {
    ConnectEsc(1);
    EXPECT_EQ(Client.InterfaceName(), "m4wFCIntf");
    EXPECT_EQ(Client.InterfaceVersion(), 20006);
    EXPECT_EQ(Client.ProtocolVersion(), 108);
    EXPECT_TRUE(Client.SupportsMultiESC());
    EXPECT_EQ(Client.DeviceIDConnected(), 0x3306);
    EXPECT_EQ(Client.FlashSize(), 32768);
    EXPECT_EQ(Client.BootloaderRev(), 102);
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

}  // namespace
