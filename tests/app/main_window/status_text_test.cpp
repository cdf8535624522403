/*
 * Checks FitStatusLine, which joins a multi-line message into one status line and cuts it to a
 * width in pixels, measured with the given font metrics, ending a cut line in "... ".
 */
#include "app/main_window/status_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

namespace {

// A line break becomes one separator: a comma within a sentence, a space after one that ended.
TEST(StatusText, LinesAreJoinedWithOneSeparator) {
    const QFontMetrics Metrics{QFont()};
    const struct {
        const char* Text;
        const char* Line;
    } Cases[] = {
        {"ESC#1 read\nESC#2 read", "ESC#1 read, ESC#2 read"},
        {"a\r\nb", "a, b"},
        {"", ""},
        {"The device on port \"/dev/ttyACM0\" disappeared.\nConnect it again, then press Connect.",
         "The device on port \"/dev/ttyACM0\" disappeared. Connect it again, then press Connect."},
        {"Connection failed!\n\nPlease check the port!",
         "Connection failed! Please check the port!"},
        {"Found:\n\n\tESC#1\n", "Found: ESC#1"},
    };
    // A room of 10000 pixels leaves every case uncut, so only the joining shows; blank lines, tabs
    // and "\r\n" each count as one break.
    for (const auto& Case : Cases)
        EXPECT_EQ(FitStatusLine(Case.Text, Metrics, 10000).toStdString(), Case.Line);
}

TEST(StatusText, TooWideIsCutAndEndsInDots) {
    const QFontMetrics Metrics{QFont()};
    const QString Long = QString("Reading setup of all ESCs ").repeated(10);
    for (const int Room : {400, 150, 60}) {
        SCOPED_TRACE(Room);
        const QString Fitted = FitStatusLine(Long, Metrics, Room);
        EXPECT_TRUE(Fitted.endsWith("... "));
        // Taking off the four characters of "... " must leave a prefix of the original text.
        EXPECT_TRUE(Long.startsWith(Fitted.chopped(4)));
        EXPECT_LE(Metrics.horizontalAdvance(Fitted), Room);
    }
    // Room for nothing but the dots still gives the dots, never a crash.
    EXPECT_EQ(FitStatusLine(Long, Metrics, 1), "... ");
}

TEST(StatusText, TextThatFitsStaysWhole) {
    const QFontMetrics Metrics{QFont()};
    const QString Text = "Ready.";
    // A room exactly the text's width still counts as fitting.
    EXPECT_EQ(FitStatusLine(Text, Metrics, Metrics.horizontalAdvance(Text)), Text);
}

}  // namespace
