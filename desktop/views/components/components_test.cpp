// The shared components: plain text everywhere, wrapping and shortening that never clip,
// the names they give assistive technology, and the tone colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "desktop/testing/model_fixture.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/page.h"
#include "desktop/views/components/prominent_button.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"

namespace vk {
namespace {

// Mixes a bold tag, an image tag and a bare ampersand; a label that read rich text would render or
// drop them, so matching text() and PlainText format show none is interpreted.
const QString kMarkup = QStringLiteral("<b>x</b> <img src=x> A&B");
// Embeds kNodeID as one long run without spaces, the case the wrapping tests need.
const QString kLongError =
    QStringLiteral("Error: peer ") + apptest::kNodeID + QStringLiteral(" refused the hello");

TEST(PlainText, OutsideTextIsShownAsWritten) {
  StatusLine line(kMarkup, Tone::bad);
  FieldText field(kMarkup, false);
  FieldText mono(kMarkup, true);
  Note note(kMarkup);
  Attention attention(kMarkup);
  Pill pill(kMarkup, Tone::good);
  // Each component is reduced to the QLabel that shows its text: StatusLine and Attention expose
  // it through label(), and the others are labels themselves.
  for (const QLabel* label :
       {static_cast<const QLabel*>(line.label()), static_cast<const QLabel*>(&field),
        static_cast<const QLabel*>(&mono), static_cast<const QLabel*>(&note),
        static_cast<const QLabel*>(attention.label()), static_cast<const QLabel*>(&pill)}) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), kMarkup);
  }
}

TEST(PlainText, ToolTipsOfShortenedValuesAreEscaped) {
  // Three copies cannot fit in 60 pixels, so the field shortens and carries the full value as a
  // tool tip, which must come escaped because Qt may read tool-tip text that looks like markup as
  // rich text.
  FieldText mono(kMarkup + kMarkup + kMarkup, true);
  mono.resize(60, mono.sizeHint().height());
  mono.show();
  ASSERT_TRUE(mono.isShortened());
  EXPECT_FALSE(mono.toolTip().contains("<b>"));
  EXPECT_TRUE(mono.toolTip().contains("&lt;b&gt;x&lt;/b&gt;"));
}

TEST(Wrapping, LongRunsGetBreakOpportunitiesShortWordsDoNot) {
  // Short words come back unchanged; the long error gains zero-width spaces (U+200B), and removing
  // them restores it exactly, so nothing but break marks is inserted.
  EXPECT_EQ(withBreakOpportunities("Connected to Velmo Devnet"), "Connected to Velmo Devnet");
  const QString broken = withBreakOpportunities(kLongError);
  EXPECT_GT(broken.size(), kLongError.size());
  EXPECT_EQ(QString(broken).remove(QChar(0x200B)), kLongError);
}

TEST(Wrapping, AStatusLineWithA66CharacterIdFitsANarrowColumn) {
  StatusLine line(kLongError, Tone::bad);
  const int oneLine = line.label()->fontMetrics().height();
  // The line may not demand width: its minimum stays under 200 pixels, and at 200 it grows to more
  // than two lines.
  EXPECT_LT(line.minimumSizeHint().width(), 200);
  ASSERT_TRUE(line.label()->hasHeightForWidth());
  EXPECT_GT(line.label()->heightForWidth(200), 2 * oneLine);
  // Assistive technology hears the words, not the break marks.
  EXPECT_EQ(line.label()->accessibleName(), kLongError);
  // text() returns the value without break marks.
  EXPECT_EQ(line.text(), kLongError);
}

// Values a daemon could write, far longer than a screen shows.
const QString kWords = QStringLiteral("directory: fetch failed ").repeated(80000);
// kUnbroken has no break point at all; kWords is 80000 copies of a 24-character phrase, 1920000
// characters.
const QString kUnbroken(500000, QLatin1Char('N'));

TEST(DisplayBound, EveryLabelShowsAndNamesOnlyTheFirstFewKiBAndKeepsTheValue) {
  for (const QString& value : {kWords, kUnbroken}) {
    StatusLine line(value, Tone::bad);
    FieldText field(value, false);
    FieldText mono(value, true);
    Note note(value);
    Attention attention(value);
    Pill pill(value, Tone::good);
    Badge badge(value, NamedColor::orange);
    // The mono field gets a real width and is shown so its middle shortening runs; the other
    // labels are checked as built.
    mono.resize(300, mono.sizeHint().height());
    mono.show();
    const struct {
      const char* what;
      const QLabel* label;
    } cases[] = {
        {"status line", line.label()},    {"field", &field}, {"mono field", &mono}, {"note", &note},
        {"attention", attention.label()}, {"pill", &pill},   {"badge", &badge},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (value == kWords ? " of words" : " unbroken"));
      // Break marks may stand between the shown characters.
      EXPECT_LE(c.label->text().size(), 2 * kDisplayBound + 1);
      // U+2026, the ellipsis, marks where the text was cut.
      EXPECT_TRUE(c.label->text().contains(QChar(0x2026)));
      // Room for kDisplayBound characters and one more.
      EXPECT_LE(c.label->accessibleName().size(), kDisplayBound + 1);
      // The cut text stays reachable through a tool tip, which is bounded too.
      EXPECT_FALSE(c.label->toolTip().isEmpty());
      // Escaped and with break marks, the tool tip is a few times its bound at most.
      EXPECT_LE(c.label->toolTip().size(), 12 * kToolTipBound);
    }
    // The pill's value is checked on its own below and the badge's not at all.
    for (const TextLabel* label :
         {line.label(), static_cast<TextLabel*>(&field), static_cast<TextLabel*>(&mono),
          static_cast<TextLabel*>(&note), attention.label()}) {
      // Only the display is cut; value() keeps the entire input.
      EXPECT_EQ(label->value(), value);
      EXPECT_TRUE(label->isShortened());
    }
    EXPECT_EQ(pill.value(), value);
  }
}

TEST(FieldTextLayout, MonoStaysOnOneLineShortenedInTheMiddle) {
  FieldText mono(apptest::kNodeID, true);
  const int height = mono.sizeHint().height();
  // 160 pixels is narrower than the whole id in the mono font, so the field shortens.
  mono.resize(160, height);
  mono.show();
  EXPECT_TRUE(mono.isShortened());
  EXPECT_TRUE(mono.text().contains(QChar(0x2026)));
  // Middle shortening keeps the head and the tail around the ellipsis.
  EXPECT_TRUE(mono.text().startsWith("0x885"));
  EXPECT_TRUE(mono.text().endsWith("46"));
  EXPECT_EQ(mono.value(), apptest::kNodeID);
  // Screen readers get the full id, not the shortened text.
  EXPECT_EQ(mono.accessibleName(), apptest::kNodeID);
  // At its preferred width the id fits: the text is whole again and the tool tip empties.
  mono.resize(mono.sizeHint().width(), height);
  EXPECT_FALSE(mono.isShortened());
  EXPECT_EQ(mono.text(), apptest::kNodeID);
  EXPECT_TRUE(mono.toolTip().isEmpty());
}

// The underscore of an id such as "bnd_…" lies below the descent of some monospaced faces at
// some sizes: the one-line value keeps room for it at every size a desktop may choose.
TEST(FieldTextLayout, AShortenedMonoLineHasRoomForItsUnderscore) {
  // Point sizes a desktop may pick, from 9 to 18.
  for (const double points : {9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 16.0, 18.0}) {
    SCOPED_TRACE(points);
    FieldText mono(QStringLiteral("bnd_88f567fed72cfa2c98dcfbe1d6be0a04"), true);
    QFont font = mono.font();
    font.setPointSizeF(points);
    mono.setFont(font);
    const QFontMetrics metrics = mono.fontMetrics();
    // The lowest pixel row of the underscore in widget coordinates: first baseline plus the glyph
    // box's bottom below it.
    const int underscoreBottom =
        mono.firstBaseline() + metrics.boundingRect(QLatin1Char('_')).bottom();
    // Half the preferred width forces shortening, while the height stays the one the field asks
    // for.
    mono.resize(mono.sizeHint().width() / 2, mono.sizeHint().height());
    mono.show();
    EXPECT_TRUE(mono.isShortened());
    // Strict: that bottom row must lie inside the widget.
    EXPECT_LT(underscoreBottom, mono.height());
  }
}

TEST(FieldTextLayout, ProportionalWrapsAndIsSelectable) {
  FieldText text(QStringLiteral("velmo-desktop-node 1.0.0 · commit c0ffee123456 and more words"),
                 false);
  EXPECT_TRUE(text.wordWrap());
  EXPECT_TRUE(text.textInteractionFlags() & Qt::TextSelectableByMouse);
  // At 120 pixels the sentence needs more than two lines.
  EXPECT_GT(text.heightForWidth(120), text.fontMetrics().height() * 2);
}

TEST(FieldTextLayout, ALongUnbrokenRunWrapsAndASelectionCopiesItAsWritten) {
  // "key ", 300 'k's and " end": 308 characters.
  const QString key =
      QStringLiteral("key ") + QString(300, QLatin1Char('k')) + QStringLiteral(" end");
  FieldText text(key, false);
  // The run never widens the window: it wraps inside.
  EXPECT_LT(text.minimumSizeHint().width(), 200);
  // At 200 pixels the 300-character run spans more than three lines.
  EXPECT_GT(text.heightForWidth(200), 3 * text.fontMetrics().height());
  // The shown text holds break marks; selecting all of it still yields key exactly.
  text.setSelection(0, static_cast<int>(text.text().size()));
  EXPECT_EQ(text.selectedValue(), key);
  text.setSelection(2, 4);
  // Four shown characters from index 2 give three of the value, so one is a break mark that
  // selectedValue drops.
  EXPECT_EQ(text.selectedValue(), QStringLiteral("y k"));
}

TEST(FieldRow, NamesItsValueAndFollowsChanges) {
  auto* value = new FieldText("1.0.0", false);
  Field row("Node software", 130, value);
  // The row names its value "label: value".
  EXPECT_EQ(value->accessibleName(), "Node software: 1.0.0");
  value->setValue("1.0.1");
  EXPECT_EQ(value->accessibleName(), "Node software: 1.0.1");
  auto* state = new StatusLine("Running", Tone::good);
  Field stateRow("State", 130, state);
  EXPECT_EQ(state->label()->accessibleName(), "State: Running");
  // The tone is heard apart from the words: as the label's description and the dot's name, "good"
  // for Tone::good, "problem" for Tone::bad.
  EXPECT_EQ(state->label()->accessibleDescription(), "Status: good");
  EXPECT_EQ(state->dot()->accessibleName(), "Status: good");
  state->setStatus("Stopped", Tone::bad);
  EXPECT_EQ(state->label()->accessibleName(), "State: Stopped");
  EXPECT_EQ(state->dot()->accessibleName(), "Status: problem");
}

// The grey tone marks idle headlines ("Not connected") as well as ongoing ones ("Starting…"):
// each is heard for what its tone says about it, on the line, its dot and a pill alike.
TEST(ToneWords, EachHeadlineIsHeardForWhatItsToneMeansForIt) {
  // Tone::working is heard two ways, by the headline: "neutral" for idle ones, "in progress" for
  // those ending in "…".
  const struct {
    const char* headline;
    Tone tone;
    const char* heard;
  } cases[] = {
      {"Not connected", Tone::working, "Status: neutral"},
      {"Not joined", Tone::working, "Status: neutral"},
      {"Starts with the node", Tone::working, "Status: neutral"},
      {"Starting…", Tone::working, "Status: in progress"},
      {"Joining…", Tone::working, "Status: in progress"},
      {"Verified", Tone::good, "Status: good"},
      {"Checking…", Tone::warning, "Status: needs attention"},
      {"Stopped", Tone::bad, "Status: problem"},
  };
  // One line and one pill serve every case, so each setStatus and setPill must replace the
  // previous description.
  StatusLine line;
  Pill pill(QString(), Tone::good);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headline);
    line.setStatus(c.headline, c.tone);
    pill.setPill(c.headline, c.tone);
    EXPECT_EQ(line.label()->accessibleDescription(), c.heard);
    EXPECT_EQ(line.dot()->accessibleName(), c.heard);
    EXPECT_EQ(pill.accessibleDescription(), c.heard);
  }
}

TEST(CardHeader, NoTitleNoHeaderAndTitlesUpperCased) {
  Card bare(std::nullopt, Symbol::network);
  // No title means no header: no title label and no QLabel at all.
  EXPECT_EQ(bare.titleLabel(), nullptr);
  EXPECT_TRUE(bare.findChildren<QLabel*>().isEmpty());
  Card titled(QStringLiteral("Node identity"));
  ASSERT_NE(titled.titleLabel(), nullptr);
  // Shown upper-cased but named as written.
  EXPECT_EQ(titled.titleLabel()->text(), "NODE IDENTITY");
  EXPECT_EQ(titled.titleLabel()->accessibleName(), "Node identity");
  EXPECT_EQ(titled.findChildren<QLabel*>().size(), 1);  // no symbol without one
}

// A note on the whole card sits at its header's end and is heard with the card; the header
// is as tall without it, so cards side by side keep their content level.
TEST(CardHeader, ANoteIsShownAndNamedAndMovesNothing) {
  Card plain(QStringLiteral("Network"));
  Card noted(QStringLiteral("Contribution"));
  // An empty note on a card that has none creates nothing.
  noted.setNote(QString(), Tone::warning);
  EXPECT_EQ(noted.note(), nullptr) << "nothing is made for no note";
  noted.setNote(QStringLiteral("Last known state"), Tone::warning);
  for (Card* card : {&plain, &noted}) {
    card->addWidget(new QLabel(QStringLiteral("content")));
    card->resize(400, 200);
    card->show();
  }
  // Lets both cards lay out before their geometry is compared.
  QApplication::processEvents();
  ASSERT_NE(noted.note(), nullptr);
  EXPECT_TRUE(noted.note()->isVisible());
  EXPECT_EQ(noted.note()->value(), "Last known state");
  EXPECT_EQ(noted.note()->accessibleName(), "Last known state");
  EXPECT_EQ(noted.accessibleDescription(), "Last known state");
  EXPECT_EQ(noted.note()->tone(), Tone::warning);
  // Item 1 of each content layout, the added label, starts at the same height in both cards, so
  // the note made the header no taller.
  EXPECT_EQ(noted.contentLayout()->itemAt(1)->geometry().top(),
            plain.contentLayout()->itemAt(1)->geometry().top());

  // Emptying an existing note hides it rather than deleting it, and clears the card's description.
  noted.setNote(QString(), Tone::warning);
  EXPECT_FALSE(noted.note()->isVisible());
  EXPECT_EQ(noted.accessibleDescription(), "");
  // Without a title there is no header to hold one.
  Card bare(std::nullopt);
  // An untitled card ignores a note and keeps no description.
  bare.setNote(QStringLiteral("Last known state"), Tone::warning);
  EXPECT_EQ(bare.note(), nullptr);
  EXPECT_EQ(bare.accessibleDescription(), "");
}

// The widgets take their colours from the one place that works them out for the palette in
// use, when built and again when the palette changes under them: the application's theme, or
// a parent's.
TEST(ToneColours, EveryComponentTakesThemUpAtEveryPaletteChange) {
  const QPalette light = QApplication::palette();
  // QPalette(QColor) derives every role from one colour; the loop then overrides six roles with
  // dark values.
  QPalette dark(QColor(60, 60, 64));
  for (auto [role, color] : {std::pair{QPalette::Window, QColor(45, 45, 48)},
                             {QPalette::Base, QColor(30, 30, 32)},
                             {QPalette::WindowText, QColor(232, 232, 235)},
                             {QPalette::Text, QColor(232, 232, 235)},
                             {QPalette::Highlight, QColor(61, 174, 233)},
                             {QPalette::HighlightedText, QColor(Qt::white)}}) {
    dark.setColor(role, color);
  }
  // Puts the application palette back on leaving the test, so later tests start on the light one.
  struct Restore {
    QPalette palette;
    ~Restore() { QApplication::setPalette(palette); }
  } restore{light};

  QWidget window;
  auto* pill = new Pill("Verified", Tone::good, &window);
  auto* working = new Pill("Not joined", Tone::working, &window);
  auto* badge = new Badge("VELMO DEVNET", NamedColor::orange, &window);
  auto* note = new Note("A note", &window);
  auto* attention = new Attention("Could not open the log", &window);
  auto* field = new Field("Started", 130, new FieldText("—", false), &window);
  auto* button = new ProminentButton("Join Velmo Korvex", ProminentButton::Size::regular, &window);
  // Checks each component against the colour functions for palette p; the button's fill is looked
  // for as its #AARRGGBB name in its style sheet.
  const auto expectColoursOf = [&](const QPalette& p, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(pill->textColor(), toneColor(Tone::good, p));
    EXPECT_EQ(pill->palette().color(QPalette::WindowText), toneColor(Tone::good, p));
    EXPECT_EQ(pill->fill(), toneFill(Tone::good, p));
    EXPECT_EQ(working->textColor(), toneColor(Tone::working, p));
    EXPECT_EQ(badge->textColor(), badgeColors(NamedColor::orange, p).text);
    EXPECT_EQ(note->palette().color(QPalette::WindowText), secondaryLabelColor(p));
    EXPECT_EQ(attention->label()->palette().color(QPalette::WindowText), attentionColor(p));
    EXPECT_EQ(field->labelWidget()->palette().color(QPalette::WindowText), secondaryLabelColor(p));
    EXPECT_TRUE(button->styleSheet().contains(prominentColors(p).fill.name(QColor::HexArgb)));
  };
  expectColoursOf(light, "built on the light palette");
  QApplication::setPalette(dark);
  QApplication::processEvents();
  // After the application change, the window's palette is the one the children should follow.
  expectColoursOf(window.palette(), "after the desktop turned dark");
  QApplication::setPalette(light);
  QApplication::processEvents();
  expectColoursOf(window.palette(), "after it turned light again");
  QPalette parents = dark;
  parents.setColor(QPalette::Window, QColor(20, 20, 20));
  // Only the parent changes here, and only its Window role differs from dark; the children must
  // follow it too.
  window.setPalette(parents);
  expectColoursOf(window.palette(), "after the parent took a palette of its own");
}

TEST(LinkColour, ContrastAsTheGuidelinesMeasureIt) {
  // Black on white is 21:1 in either order, and equal colours give 1.
  EXPECT_DOUBLE_EQ(contrastRatio(Qt::black, Qt::white), 21);
  EXPECT_DOUBLE_EQ(contrastRatio(Qt::white, Qt::black), 21);
  EXPECT_DOUBLE_EQ(contrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1);
  // Dark blue on the dark background measures about 1.45, far under the 4.5 the next test needs.
  EXPECT_NEAR(contrastRatio(QColor(0x07, 0x07, 0xB2), QColor(0x14, 0x16, 0x18)), 1.45, 0.01);
}

// The Copy buttons' text reads at 4.5:1 on the panels and the window, whatever the palette,
// also after the palette changes under a button already shown.
TEST(LinkColour, CopyButtonsReadOnEveryPalette) {
  // Builds a test palette; with no link given, Link keeps the value QPalette derives.
  const auto palette = [](QColor window, QColor base, QColor text, std::optional<QColor> link) {
    QPalette p(window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, base);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      p.setColor(role, text);
    }
    if (link) p.setColor(QPalette::Link, *link);
    return p;
  };
  const QColor light(0xf0, 0xf0, 0xf0), dark(0x14, 0x16, 0x18), white(Qt::white), black(Qt::black);
  const struct {
    const char* name;
    QPalette palette;
    // Whether linkColor must hand back the palette's own Link; when false, only the contrast is
    // checked.
    bool keepsItsLink;
  } cases[] = {
      {"a dark theme with the stock link colour", palette(dark, dark, light, std::nullopt), false},
      {"a dark theme with Qt's dark blue", palette(dark, dark, light, QColor(0x07, 0x07, 0xB2)),
       false},
      {"a dark theme with its own light blue",
       palette(QColor(45, 45, 48), QColor(30, 30, 32), light, QColor(100, 170, 255)), true},
      {"the stock light palette", QPalette(), true},
      {"high contrast, white on black with a blue link", palette(black, black, white, Qt::blue),
       false},
      {"high contrast, black on white with a yellow link",
       palette(white, white, black, QColor(Qt::yellow)), false},
      {"a mid-grey window",
       palette(QColor(0x80, 0x80, 0x80), QColor(0x90, 0x90, 0x90), black, QColor(0x30, 0x60, 0xd0)),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPalette& p = c.palette;
    const QColor link = linkColor(p);
    for (auto background : {QPalette::Base, QPalette::Window}) {
      // The link colour must read on both the panels (Base) and the window.
      EXPECT_GE(contrastRatio(link, p.color(background)), kTextContrast);
    }
    if (c.keepsItsLink) EXPECT_EQ(link, p.color(QPalette::Link));
    // Built on the palette, and on the light one first and then changed to it.
    QWidget built, changed;
    built.setPalette(p);
    // The first button is built on the palette; the second gets it through a palette change after
    // being built on the default one.
    const CopyButton* onBuilt = new CopyButton(&built);
    const CopyButton* onChanged = new CopyButton(&changed);
    changed.setPalette(p);
    for (const CopyButton* button : {onBuilt, onChanged}) {
      EXPECT_EQ(button->palette().color(QPalette::ButtonText), link);
    }
  }
}

TEST(AdvancedSection, StartsClosedAndKeepsWhatThePersonChose) {
  Advanced section("Advanced / Diagnostics");
  auto* inside = new QLabel("detail");
  section.addWidget(inside);
  section.show();
  EXPECT_FALSE(section.isOpen());
  // Hidden while closed, even though the section is shown.
  EXPECT_FALSE(inside->isVisible());
  section.toggle()->click();
  EXPECT_TRUE(section.isOpen());
  EXPECT_TRUE(inside->isVisible());
  EXPECT_EQ(section.toggle()->accessibleName(), "Advanced / Diagnostics");
  // When open, the toggle is named by the title and described as "Expanded".
  EXPECT_EQ(section.toggle()->accessibleDescription(), "Expanded");
  Advanced open("Open", /*startOpen=*/true);
  EXPECT_TRUE(open.isOpen());
}

TEST(PageLayout, ShortContentStaysAtTheTopLeft) {
  Page page;
  auto* card = new Card(QStringLiteral("Short"));
  page.addWidget(card);
  page.resize(600, 500);
  page.show();
  QApplication::processEvents();
  // 12-pixel margins at the top left.
  EXPECT_EQ(card->geometry().topLeft(), QPoint(12, 12));
  // Both side margins come off the viewport width: 12 + 12 = 24.
  EXPECT_EQ(card->width(), page.viewport()->width() - 24);
  // The card stays short instead of stretching down the 500-pixel page.
  EXPECT_LT(card->height(), 200);
}

}  // namespace
}  // namespace vk
