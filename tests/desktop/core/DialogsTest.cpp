// AskUser and the other small utilities, and the Qt dialog service with real
// widgets: Escape and the close box never answer for the user.
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/QtDialogs.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Three answers are scripted for four questions. The last question finds none left, which must
// come back as an empty string and not as one of the keywords.
TEST(AskUser, ShowsTheGivenButtonsAndMapsTheAnswer)
{
    test::DialogScript dialogs;
    dialogs->answers = {Answer::Action, Answer::Cancel, Answer::Alternative};
    EXPECT_EQ(BuilderModule::AskUser({}, QStringLiteral("Go?"), {}, {}, {}, false),
              Keyword::Action);
    EXPECT_EQ(BuilderModule::AskUser(QStringLiteral("T"), QStringLiteral("Stop?"),
                                     QStringLiteral("Stop"), QStringLiteral("Cancel"), {}, true),
              Keyword::Cancel);
    EXPECT_EQ(BuilderModule::AskUser({}, QStringLiteral("Save?"), QStringLiteral("Save"),
                                     QStringLiteral("Cancel"), QStringLiteral("Discard"), false),
              Keyword::Alternative);
    EXPECT_EQ(
        BuilderModule::AskUser({}, QStringLiteral("Closed?"), QStringLiteral("OK"), {}, {}, false),
        QString());

    ASSERT_EQ(dialogs->questions.size(), 4);
    // The first call gave no caption for the action button, so the key of a default caption is
    // filled in. Empty cancel and alternative captions stay empty, which leaves a question with
    // one button.
    EXPECT_EQ(dialogs->questions[0].action, QStringLiteral("genl.cont"));
    EXPECT_TRUE(dialogs->questions[0].cancel.isEmpty() &&
                dialogs->questions[0].alternative.isEmpty());
    EXPECT_EQ(dialogs->questions[1].title, QStringLiteral("T"));
    EXPECT_TRUE(dialogs->questions[1].caution);
    EXPECT_EQ(dialogs->questions[2].alternative, QStringLiteral("Discard"));
}

// Case does not matter, but the text is compared whole: " true" with its leading blank is false,
// and so is any number other than 1. ConvertBool writes the "1" and "0" that ConvertString reads
// back.
TEST(ConvertString, TrueOnlyForOneAndTrue)
{
    for (const char* yes : {"1", "true", "TRUE", "True"})
        EXPECT_TRUE(BuilderModule::ConvertString(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"yes", "0", " true", "", "2"})
        EXPECT_FALSE(BuilderModule::ConvertString(QString::fromLatin1(no))) << no;
    EXPECT_EQ(BuilderModule::ConvertBool(false), QStringLiteral("0"));
    EXPECT_EQ(BuilderModule::ConvertBool(true), QStringLiteral("1"));
}

// Despite the names, entities and tags pass through untouched in both directions. Only the
// encoding changes: "ä" becomes the two UTF-8 bytes c3 a4, and c3 b6 becomes "ö".
TEST(HtmlNamedConversions, FormNoEntities)
{
    EXPECT_EQ(BuilderModule::DecodeHTML("&amp; <b>"), QStringLiteral("&amp; <b>"));
    EXPECT_EQ(BuilderModule::EncodeHTML(QStringLiteral("a & <b> \"ä\"")),
              QByteArray("a & <b> \"\xc3\xa4\""));
    EXPECT_EQ(BuilderModule::Conv("\xc3\xb6"), QStringLiteral("ö"));
}

TEST(CutString, FitsTheWidthWithTwoPoints)
{
    // Font metrics need a running application object, so it is made before the first font is used.
    test::application();
    const QString text = QStringLiteral("Kestovan Server Berlin");
    // Measured with the same size and weight that are passed to CutString below; with another font
    // the widths would not be comparable.
    const QFontMetrics metrics(BuilderModule::SystemFont(12, false));
    const int full = metrics.horizontalAdvance(text);
    EXPECT_EQ(BuilderModule::CutString(QString(), 10, 12, false), QString());
    EXPECT_EQ(BuilderModule::CutString(text, full, 12, false), text);
    const QString cut = BuilderModule::CutString(text, full / 2, 12, false);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..")));
    EXPECT_LE(metrics.horizontalAdvance(cut), full / 2);
    EXPECT_TRUE(text.startsWith(cut.chopped(2)));
    // One more character would not have fitted.
    EXPECT_GT(metrics.horizontalAdvance(text.left(cut.size() - 1) + QStringLiteral("..")),
              full / 2);
    // Not even the two points fit into a width of 1, yet they are returned. The result can
    // therefore be wider than asked when the width is below that of "..".
    EXPECT_EQ(BuilderModule::CutString(text, 1, 12, false), QStringLiteral(".."));

    // Whatever the width, the cut falls between whole characters: never
    // inside an emoji's surrogate pair or between a letter and its accent.
    for (const QString& whole :
         {QStringLiteral("Lager \U0001F600\U0001F69A\U0001F4E6\U0001F600\U0001F69A"),
          QStringLiteral("Cafe\u0301 Cafe\u0301 Cafe\u0301 Cafe\u0301")}) {
        const int wide = metrics.horizontalAdvance(whole);
        // The full width is left out, so every width tried here forces a cut and the two points
        // must be there.
        for (int maximum = 1; maximum < wide; ++maximum) {
            const QString shown = BuilderModule::CutString(whole, maximum, 12, false);
            ASSERT_TRUE(shown.endsWith(QStringLiteral(".."))) << maximum;
            const QString kept = shown.chopped(2);
            ASSERT_TRUE(whole.startsWith(kept));
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, whole);
            // The kept length is a position in UTF-16 units. After "Lager " (6 units) the first
            // emoji fills units 6 and 7, so 6 and 8 are boundaries and 7 is not. In "Cafe" with a
            // combining accent, 3 and 5 are boundaries, but 4 would part the letter from its
            // accent. Position 0, where only the points are shown, counts as a boundary too.
            characters.setPosition(kept.size());
            EXPECT_TRUE(characters.isAtBoundary()) << maximum << " " << kept.toStdString();
        }
    }
}

// Runs `act` on the question box once it is shown.
Answer askWith(const Question& question, const std::function<void(QMessageBox*)>& act)
{
    test::application();
    // Ask does not return until the box is closed, so the action is queued beforehand and runs
    // from the event loop that the box starts. It has to end the question, by a key, a click or a
    // close, or Ask keeps waiting.
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return act(box);
        }
        ADD_FAILURE() << "no question shown";
    });
    QtDialogs dialogs;
    return dialogs.Ask(question);
}

TEST(QtDialogs, TheQuestionShowsTheIconItAsksFor)
{
    Question asked;
    asked.message = QStringLiteral("Done?");
    asked.action = QStringLiteral("OK");
    // Each case changes one flag of a fresh copy of the question, so no flag carries over to the
    // next. Without a flag the plain question icon is expected.
    const std::pair<void (*)(Question&), QMessageBox::Icon> cases[] = {
        {[](Question&) {}, QMessageBox::Question},
        {[](Question& q) { q.caution = true; }, QMessageBox::Warning},
        {[](Question& q) { q.note = true; }, QMessageBox::Information},
    };
    for (const auto& [set, icon] : cases) {
        Question q = asked;
        set(q);
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        askWith(q, [&shown](QMessageBox* box) {
            // The icon is read before the close, while the box still exists. The answer itself
            // does not matter here.
            shown = box->icon();
            box->close();
        });
        EXPECT_EQ(shown, icon);
    }
}

// By itself QMessageBox takes a lone button, or one with the reject role, as the answer to Escape.
// Here both Escape and the close box must give None, with one button as well as with three, so
// that leaving the box is never taken for "OK" or "Cancel".
TEST(QtDialogs, EscapeAndCloseBoxAreNoAnswer)
{
    Question one;
    one.message = QStringLiteral("Continue?");
    one.action = QStringLiteral("OK");
    EXPECT_EQ(askWith(one, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }),
              Answer::None);
    EXPECT_EQ(askWith(one, [](QMessageBox* box) { box->close(); }), Answer::None);

    Question three = one;
    three.cancel = QStringLiteral("Cancel");
    three.alternative = QStringLiteral("Discard");
    EXPECT_EQ(askWith(three, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }),
              Answer::None);
    EXPECT_EQ(
        askWith(three,
                [](QMessageBox* box) {
                    // Only the three captions are shown.
                    int visible = 0;
                    // The box may hold buttons that are not shown, so the visible ones are counted
                    // rather than the size of the list.
                    for (QAbstractButton* b : box->buttons())
                        visible += b->isVisible() ? 1 : 0;
                    EXPECT_EQ(visible, 3);
                    // The buttons are found by object name, which does not depend on the caption.
                    // A name that is not found would give a null pointer here.
                    box->findChild<QPushButton*>(QStringLiteral("AlternativeButton"))->click();
                }),
        Answer::Alternative);
    // Return, unlike Escape, does answer: it presses the action button.
    EXPECT_EQ(askWith(three, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }),
              Answer::Action);
    EXPECT_EQ(askWith(three,
                      [](QMessageBox* box) {
                          box->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
                      }),
              Answer::Cancel);
}

} // namespace
