#include "app/main_window/status_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

namespace {

TEST(StatusText, LineFeedsBecomeCommas) {
    const QFontMetrics Metrics{QFont()};
    EXPECT_EQ(FitStatusLine("ESC#1 read\nESC#2 read", Metrics, 10000), "ESC#1 read,ESC#2 read");
    EXPECT_EQ(FitStatusLine("a\r\nb", Metrics, 10000), "a,b");
    EXPECT_EQ(FitStatusLine("", Metrics, 10000), "");
}

TEST(StatusText, TooWideIsCutAndEndsInDots) {
    const QFontMetrics Metrics{QFont()};
    const QString Long = QString("Reading setup of all ESCs ").repeated(10);
    for (const int Room : {400, 150, 60}) {
        SCOPED_TRACE(Room);
        const QString Fitted = FitStatusLine(Long, Metrics, Room);
        EXPECT_TRUE(Fitted.endsWith("... "));
        EXPECT_TRUE(Long.startsWith(Fitted.chopped(4)));
        EXPECT_LE(Metrics.horizontalAdvance(Fitted), Room);
    }
    // Room for nothing but the dots still gives the dots, never a crash.
    EXPECT_EQ(FitStatusLine(Long, Metrics, 1), "... ");
}

TEST(StatusText, TextThatFitsStaysWhole) {
    const QFontMetrics Metrics{QFont()};
    const QString Text = "Ready.";
    EXPECT_EQ(FitStatusLine(Text, Metrics, Metrics.horizontalAdvance(Text)), Text);
}

}  // namespace
