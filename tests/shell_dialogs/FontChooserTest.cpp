// The font dialog over a LOGFONT: the conversions both ways, faces cut on character
// boundaries, the vertical "@" kept, symbol fonts left out, and OK and Cancel.
#include "CodePage.h"
#include "DialogTestSupport.h"
#include "FontChooser.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QListView>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// strnlen stops at the end of the field, so a face that fills all 32 bytes without a terminator is
// still read within bounds.
std::string Face(const LOGFONT& lf) { return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)); }

// Copies at most 31 bytes and leaves a zero at the end. The cut counts bytes, not characters, so
// Japanese names passed here should already fit.
void SetFaceBytes(LOGFONT& lf, const std::string& bytes)
{
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, bytes.data(), std::min<std::size_t>(bytes.size(), LF_FACESIZE - 1));
}

// Makes a font whose width, escapement, quality and pitch have unusual values, so that a
// conversion that reset them would be caught by ExpectOtherFieldsKept.
LOGFONT MakeLogFont(const char* faceUtf8, LONG height, LONG weight, BYTE italic = 0, BYTE underline = 0)
{
    LOGFONT lf;
    SetFaceBytes(lf, cp932::FromUtf8(faceUtf8));
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfPitchAndFamily = 0x31;
    lf.lfWidth = 7;
    lf.lfEscapement = 900;
    lf.lfQuality = 2;
    return lf;
}

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Every field but the five the dialog sets.
void ExpectOtherFieldsKept(const LOGFONT& before, const LOGFONT& after)
{
    // The five fields left out are face, height, weight, italic and underline.
    EXPECT_EQ(after.lfWidth, before.lfWidth);
    EXPECT_EQ(after.lfEscapement, before.lfEscapement);
    EXPECT_EQ(after.lfOrientation, before.lfOrientation);
    EXPECT_EQ(after.lfStrikeOut, before.lfStrikeOut);
    EXPECT_EQ(after.lfCharSet, before.lfCharSet);
    EXPECT_EQ(after.lfOutPrecision, before.lfOutPrecision);
    EXPECT_EQ(after.lfClipPrecision, before.lfClipPrecision);
    EXPECT_EQ(after.lfQuality, before.lfQuality);
    EXPECT_EQ(after.lfPitchAndFamily, before.lfPitchAndFamily);
}

// Gives null when the modal widget is some other dialog, so callers assert on it before use.
QFontDialog* FontDialog(QWidget* modal) { return qobject_cast<QFontDialog*>(modal); }

} // namespace

TEST(FontConversion, LogFontToQFont)
{
    // A leading "@" is dropped from the family, and the sign of the height is ignored. The last
    // row has the smallest 32-bit value, whose positive counterpart does not fit, so 2147483647 is
    // expected instead.
    const struct {
        const char* face;
        LONG height;
        LONG weight;
        BYTE italic, underline;
        const char* family;
        int pixels;
        int qtWeight;
    } rows[] = {
        {"ＭＳ ゴシック", 24, 400, 0, 0, "ＭＳ ゴシック", 24, 400},
        {"ＭＳ ゴシック", -24, 700, 1, 0, "ＭＳ ゴシック", 24, 700},
        {"@ＭＳ 明朝", 36, 400, 0, 1, "ＭＳ 明朝", 36, 400},
        {"@", 12, 400, 0, 0, "", 12, 400},
        {"Arial", 0, 0, 0, 0, "Arial", -1, 400},    // no height: the default size
        {"Arial", 10, 1200, 0, 0, "Arial", 10, 1000}, // heavier than the scale: the heaviest
        {"Arial", -2147483647 - 1, 300, 0, 0, "Arial", 2147483647, 300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.face << " " << row.height);
        const QFont font = LogFontToQFont(MakeLogFont(row.face, row.height, row.weight, row.italic, row.underline));
        EXPECT_EQ(font.family(), U(row.family));
        // Qt reports a pixel size of -1 for a font not sized in pixels, which is what the row with
        // height 0 expects.
        EXPECT_EQ(font.pixelSize(), row.pixels);
        EXPECT_EQ(font.weight(), row.qtWeight);
        EXPECT_EQ(font.italic(), row.italic != 0);
        EXPECT_EQ(font.underline(), row.underline != 0);
    }
}

TEST(FontConversion, QFontToLogFontFitsTheFaceAndKeepsTheRest)
{
    // Each of these characters takes 3 bytes in UTF-8 but 2 in CP932. The expected faces are cut
    // with substr in steps of 3, while the limit of 31 applies to the CP932 bytes.
    const std::string kanji16 = "漢字漢字漢字漢字漢字漢字漢字漢字"; // 16 characters, 32 bytes
    // In the last row "@A" and 14 kanji take 2 + 28 = 30 bytes. One more kanji would need bytes 31
    // and 32, so one byte stays unused. With "A" alone, 15 kanji end exactly at 31.
    const struct {
        const char* name;
        const char* before; // face already in the LOGFONT
        std::string family;
        std::string face;   // expected, UTF-8
    } rows[] = {
        {"plain", "ＭＳ ゴシック", "IPAMincho", "IPAMincho"},
        {"vertical keeps its @", "@ＭＳ ゴシック", "IPAMincho", "@IPAMincho"},
        {"Japanese family", "Arial", "ＭＳ 明朝", "ＭＳ 明朝"},
        {"40 ASCII letters cut to 31", "Arial", std::string(40, 'x'), std::string(31, 'x')},
        {"16 double-byte characters: 15 fit", "Arial", kanji16, kanji16.substr(0, 15 * 3)},
        {"@ and 15 double-byte characters make 31", "@Arial", kanji16, "@" + kanji16.substr(0, 15 * 3)},
        {"one letter and 15 double-byte characters", "Arial", "A" + kanji16, "A" + kanji16.substr(0, 15 * 3)},
        {"@, one letter: the 16th character would end past 31", "@Arial", "A" + kanji16,
         "@A" + kanji16.substr(0, 14 * 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The old height, weight and styles differ from those of the new font, so each expected
        // value can only come from the conversion.
        LOGFONT lf = MakeLogFont(row.before, -20, 400);
        const LOGFONT before = lf;
        QFont font;
        font.setFamily(QString::fromStdString(row.family));
        font.setPixelSize(30);
        font.setWeight(QFont::Bold);
        font.setItalic(true);
        font.setUnderline(true);
        QFontToLogFont(font, lf, 96);
        EXPECT_EQ(Face(lf), cp932::FromUtf8(row.face));
        EXPECT_LE(Face(lf).size(), 31u);
        // The last byte of the field stays zero however long the family is, so the face is still a
        // terminated string.
        EXPECT_EQ(lf.lfFaceName[LF_FACESIZE - 1], '\0');
        EXPECT_EQ(lf.lfHeight, 30);
        EXPECT_EQ(lf.lfWeight, 700);
        EXPECT_EQ(lf.lfItalic, 1);
        EXPECT_EQ(lf.lfUnderline, 1);
        ExpectOtherFieldsKept(before, lf);
    }
}

TEST(FontConversion, APointSizedFontGetsItsPixelHeightAtTheGivenResolution)
{
    // The height is points * dpi / 72: 18 points at 96 dpi give 24, at 120 dpi 30, and 16.5 points
    // at 96 dpi give 22.
    const struct {
        qreal points;
        int dpi;
        LONG height;
    } rows[] = {{18, 96, 24}, {9, 96, 12}, {18, 120, 30}, {16.5, 96, 22}, {10, 72, 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.points << "pt at " << row.dpi);
        LOGFONT lf = MakeLogFont("Arial", -5, 400);
        QFont font(QStringLiteral("Arial"));
        // Setting a point size leaves the pixel size at -1, so the height has to be worked out
        // from the resolution.
        font.setPointSizeF(row.points);
        QFontToLogFont(font, lf, row.dpi);
        EXPECT_EQ(lf.lfHeight, row.height);
    }
}

TEST(FontConversion, RoundTripKeepsEverythingButTheHeightsSign)
{
    const LOGFONT rows[] = {
        MakeLogFont("ＭＳ ゴシック", 24, 400),
        MakeLogFont("@ＭＳ ゴシック", -24, 700, 1, 0),
        MakeLogFont("@ＭＳ 明朝", 48, 400, 0, 1),
        MakeLogFont("IPAPGothic", -13, 700, 1, 1),
        MakeLogFont("漢字漢字漢字漢字漢字漢字漢字漢", 30, 400), // 30 bytes
    };
    for (const LOGFONT& original : rows) {
        SCOPED_TRACE(cp932::ToUtf8(Face(original)));
        // The copy matters: the QFont carries no "@", so the mark can only be kept from the face
        // already in lf.
        LOGFONT lf = original;
        QFontToLogFont(LogFontToQFont(original), lf, 96);
        EXPECT_EQ(Face(lf), Face(original));
        // A negative LOGFONT height means character height and a positive one cell height; the way
        // through QFont keeps only the amount.
        EXPECT_EQ(lf.lfHeight, original.lfHeight < 0 ? -original.lfHeight : original.lfHeight);
        EXPECT_EQ(lf.lfWeight, original.lfWeight);
        EXPECT_EQ(lf.lfItalic, original.lfItalic);
        EXPECT_EQ(lf.lfUnderline, original.lfUnderline);
        ExpectOtherFieldsKept(original, lf);
    }
}

TEST(FontConversion, FitFaceNameNeverSplitsADoubleByteCharacter)
{
    const std::string a30(30, 'a');
    const std::string a29(29, 'a');
    // A lead byte and a trail byte. The trail byte 0x4A is also the ASCII letter J, so the last
    // byte alone does not tell whether a cut splits a character; the name has to be walked from
    // its start.
    const std::string ka = "\x83\x4A"; // カ
    // With 29 letters the character takes bytes 30 and 31 and fits. With 30 letters it would take
    // 31 and 32, so it is dropped whole and 30 bytes remain.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } rows[] = {
        {"short", "abc", "abc"},
        {"exactly 31", std::string(31, 'b'), std::string(31, 'b')},
        {"32 cut to 31", std::string(32, 'b'), std::string(31, 'b')},
        {"double-byte at 30 and 31 fits", a29 + ka + "z", a29 + ka},
        {"double-byte at 31 and 32 is left out", a30 + ka, a30},
        {"lone lead byte at the end counts one", a30 + "\x83", a30 + "\x83"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FitFaceName(row.in), row.out);
    }
}

TEST(FontConversion, OnlyAFamilyOfNothingButSymbolIsASymbolFont)
{
    using W = QFontDatabase;
    // A family that reports no writing system at all is not a symbol font, so the empty list must
    // not pass as "nothing but Symbol".
    const struct {
        QList<QFontDatabase::WritingSystem> systems;
        bool symbol;
    } rows[] = {
        {{W::Symbol}, true},
        {{W::Symbol, W::Symbol}, true},
        {{W::Latin, W::Symbol}, false},
        {{W::Latin, W::Japanese}, false},
        {{}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.systems.size());
        EXPECT_EQ(IsSymbolOnly(row.systems), row.symbol);
    }
}

TEST(FontDialog, HiddenFamiliesStayOutWhenTheDialogRefillsItsList)
{
    QFontDialog dialog;
    // Qt's own dialog is needed, since a native one has no Qt list view to find and hide rows in.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // A rule that splits any installed set of families.
    const auto hide = [](const QString& family) { return family.size() % 2 == 0; };
    HideFontFamilies(dialog, hide);
    // Only direct children are searched, which keeps out list views nested inside other controls
    // of the dialog.
    auto* list = dialog.findChild<QListView*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(list, nullptr);

    const auto check = [&] {
        const int rows = list->model()->rowCount();
        // With no rows the loop below would check nothing and still pass.
        ASSERT_GT(rows, 0);
        for (int row = 0; row < rows; ++row) {
            const QString family = list->model()->index(row, 0).data().toString();
            // Rows are hidden in the view but stay in the model, so each one is compared with the
            // rule, both the hidden and the shown.
            EXPECT_EQ(list->isRowHidden(row), hide(family)) << family.toStdString();
        }
    };
    check();
    dialog.setCurrentFont(QFont(QStringLiteral("IPAMincho"), 20)); // the dialog fills its list again
    check();
}

TEST(FontDialog, CancelLeavesTheFontUntouched)
{
    LOGFONT lf = MakeLogFont("@ＭＳ ゴシック", -22, 700);
    const LOGFONT before = lf;
    WhenModal([](QWidget* modal) {
        QFontDialog* dialog = FontDialog(modal);
        ASSERT_NE(dialog, nullptr);
        // A different font is picked before the dialog is rejected, so the test shows that the
        // choice is thrown away, not just that nothing was chosen.
        dialog->setCurrentFont(QFont(QStringLiteral("IPAMincho"), 30));
        dialog->reject();
    });
    EXPECT_EQ(ChooseFontDialog(lf, nullptr), FALSE);
    // Compares the raw bytes, so a changed sign of the height or altered bytes behind the face's
    // terminator would show as well.
    EXPECT_EQ(std::memcmp(&lf, &before, sizeof lf), 0);
}

TEST(FontDialog, OkWithoutChangesKeepsTheStoredFontWithAPositiveHeight)
{
    // The dialog may open on another installed family than the stored name. Pressing OK without a
    // change must still keep the stored name and weight, not those of the family shown.
    const struct {
        LOGFONT lf;
        const char* shown; // the installed family the dialog opens on, or null for any
    } rows[] = {
        {MakeLogFont("ＭＳ ゴシック", -22, 700), "IPAGothic"}, // a stand-in without bold
        {MakeLogFont("@ＭＳ ゴシック", 25, 400, 1, 1), "IPAGothic"},
        {MakeLogFont("@ＭＳ 明朝", 24, 400), "IPAMincho"},
        {MakeLogFont("No Such Face", 24, 400), nullptr},
    };
    for (const auto& row : rows) {
        const LOGFONT& original = row.lf;
        SCOPED_TRACE(cp932::ToUtf8(Face(original)));
        LOGFONT lf = original;
        QString shownFamily;
        bool effectsHidden = false;
        WhenModal([&](QWidget* modal) {
            QFontDialog* dialog = FontDialog(modal);
            ASSERT_NE(dialog, nullptr);
            // Read before accept, while the dialog still shows the font it opened with.
            shownFamily = dialog->currentFont().family();
            for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
                // The effects group is recognised by its check boxes, not its title, which depends
                // on the language. isHidden() is true only for a widget that was itself hidden,
                // whatever the state of its parent.
                if (!group->findChildren<QCheckBox*>().isEmpty())
                    effectsHidden = group->isHidden();
            }
            dialog->accept();
        });
        ASSERT_EQ(ChooseFontDialog(lf, nullptr), TRUE);
        if (row.shown) {
            EXPECT_EQ(shownFamily, QString::fromUtf8(row.shown));
        }
        EXPECT_TRUE(effectsHidden);
        EXPECT_EQ(Face(lf), Face(original));
        EXPECT_EQ(lf.lfHeight, original.lfHeight < 0 ? -original.lfHeight : original.lfHeight);
        EXPECT_EQ(lf.lfWeight, original.lfWeight);
        EXPECT_EQ(lf.lfItalic, original.lfItalic);
        EXPECT_EQ(lf.lfUnderline, original.lfUnderline);
        ExpectOtherFieldsKept(original, lf);
    }
}

TEST(FontDialog, OkTakesTheChosenFamilyAndSizeBehindTheVerticalMark)
{
    const struct {
        LOGFONT lf;
        const char* family;
        int points;
        const char* face;
    } rows[] = {
        {MakeLogFont("@ＭＳ ゴシック", -22, 700, 0, 1), "IPAMincho", 30, "@IPAMincho"},
        {MakeLogFont("ＭＳ ゴシック", 24, 400), "IPAPGothic", 24, "IPAPGothic"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.face);
        LOGFONT lf = row.lf;
        int dpi = 0;
        WhenModal([&](QWidget* modal) {
            QFontDialog* dialog = FontDialog(modal);
            ASSERT_NE(dialog, nullptr);
            // Taken from the running dialog, because the resolution depends on the screen and the
            // expected height is worked out from it.
            dpi = dialog->logicalDpiY();
            // As a pick in the lists: the hidden effects stay as they were.
            QFont font = dialog->currentFont();
            font.setFamily(QString::fromUtf8(row.family));
            font.setPointSize(row.points);
            dialog->setCurrentFont(font);
            dialog->accept();
        });
        ASSERT_EQ(ChooseFontDialog(lf, nullptr), TRUE);
        EXPECT_EQ(Face(lf), cp932::FromUtf8(row.face));
        // At 96 dpi, for example, 30 points become 40 pixels and 24 points become 32.
        EXPECT_EQ(lf.lfHeight, qRound(row.points * dpi / 72.0));
        // Both families have the one regular style, so the stored weight stays.
        EXPECT_EQ(lf.lfWeight, row.lf.lfWeight);
        EXPECT_EQ(lf.lfUnderline, row.lf.lfUnderline);
        ExpectOtherFieldsKept(row.lf, lf);
    }
}

TEST(FontDialog, OkTakesAChosenStylesWeight)
{
    // A family with a real bold style, whatever is installed.
    QString family;
    QString boldStyle;
    for (const QString& candidate : QFontDatabase::families()) {
        // Symbol fonts are passed over because the chooser leaves them out of its list.
        if (IsSymbolOnly(QFontDatabase::writingSystems(candidate)))
            continue;
        for (const QString& style : QFontDatabase::styles(candidate)) {
            const QFont font = QFontDatabase::font(candidate, style, 18);
            // Both conditions are needed: a bold italic style has the same weight but would set
            // lfItalic, which is expected to be 0.
            if (font.weight() == QFont::Bold && font.style() == QFont::StyleNormal) {
                family = candidate;
                boldStyle = style;
            }
        }
        if (!family.isEmpty())
            break;
    }
    // Without such a family there is nothing to choose, so the test is skipped and does not fail
    // on that machine.
    if (family.isEmpty())
        GTEST_SKIP() << "no family with a bold style installed";

    LOGFONT lf = MakeLogFont("ＭＳ ゴシック", 24, 400);
    WhenModal([&](QWidget* modal) {
        QFontDialog* dialog = FontDialog(modal);
        ASSERT_NE(dialog, nullptr);
        QFont font = QFontDatabase::font(family, boldStyle, 18);
        // QFontDatabase::font knows nothing of the effects, so the dialog's underline is copied
        // over, as when a style is picked in the list.
        font.setUnderline(dialog->currentFont().underline());
        dialog->setCurrentFont(font);
        dialog->accept();
    });
    ASSERT_EQ(ChooseFontDialog(lf, nullptr), TRUE);
    // An installed family can have a name longer than the field, so the expected face is cut by
    // the same rule. The stored face has no "@", so none is added.
    EXPECT_EQ(Face(lf), FitFaceName(cp932::FromUtf8(family.toStdString())));
    // The stored weight was 400, so 700 can only come from the chosen style.
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 0);
}
