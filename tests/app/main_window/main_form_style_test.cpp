// The stored style is on before the main window builds its first widget, so its first show lays
// no style over the finished window, and the window still starts as it did.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "foundation/store/main_ini_file.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QMenu>
#include <QToolButton>

#include <set>

namespace {

// Every object told of a style change while it lives.
class TStyleChangeWatch : public QObject {
  public:
    TStyleChangeWatch() { qApp->installEventFilter(this); }
    ~TStyleChangeWatch() override { qApp->removeEventFilter(this); }
    std::set<QObject*> Changed;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::StyleChange)
            Changed.insert(Watched);
        return false;
    }
};

TEST_F(TAppFixture, FirstShowFindsTheStoredStyleOnAndChangesNoOtherWidget) {
    struct TCase {
        QString Stored;  // empty: none stored
        QString Active;
    };
    for (const TCase& C :
         {TCase{"", "Allports"}, TCase{"Allports", "Allports"}, TCase{"Default", "Default"}}) {
        SCOPED_TRACE(C.Stored.toStdString());
        FForm.reset();
        // Each start begins on the platform's style, as the program does.
        GetMainIniFile()->SetStyle(QStringLiteral("Default"));
        if (C.Stored.isEmpty())
            GetMainIniFile()->EraseSection(QStringLiteral("Style"));
        else
            GetMainIniFile()->WriteString(QStringLiteral("Style"),
                                          QStringLiteral("CurrentStyleName"), C.Stored);

        TfrmVorlekPlovixMain& Form = CreateForm();
        EXPECT_EQ(qApp->styleSheet().isEmpty(), C.Active == "Default");
        auto* LedRead = Form.findChild<QFrame*>(QStringLiteral("Led_Read"));
        auto* LedWrite = Form.findChild<QFrame*>(QStringLiteral("Led_Write"));
        auto* Copy = Form.findChild<QToolButton*>(QStringLiteral("btnCopyVorlek"));
        auto* Paste = Form.findChild<QToolButton*>(QStringLiteral("btnPasteVorlek"));
        ASSERT_TRUE(LedRead && LedWrite && Copy && Paste);
        {
            const QList<QObject*> Built = Form.findChildren<QObject*>();
            TStyleChangeWatch Watch;
            Form.show();
            Settle();
            // Only the colours that follow the style are set again; what the show itself makes
            // (a menu the menu bar keeps for entries it has no room for) is styled once.
            for (QObject* Changed : Watch.Changed)
                EXPECT_TRUE(!Built.contains(Changed) || Changed == LedRead || Changed == LedWrite ||
                            Changed == Copy || Changed == Paste)
                    << Changed->metaObject()->className() << " "
                    << Changed->objectName().toStdString();
        }

        EXPECT_EQ(GetMainIniFile()->GetActiveStyleName(), C.Active);
        QStringList Items;
        QStringList Ticked;
        for (QAction* Item : Form.findChild<QMenu*>(QStringLiteral("mniStyles"))->actions()) {
            Items << Item->text();
            if (Item->isChecked())
                Ticked << Item->text();
        }
        EXPECT_EQ(Items, QStringList({"Default", "Allports"}));
        EXPECT_EQ(Ticked, QStringList({C.Active}));
        // The indicators' off colour becomes no colour with a style laid on, as before.
        EXPECT_EQ(LedRead->styleSheet().contains("transparent"), C.Active == "Allports");
    }
}

}  // namespace
