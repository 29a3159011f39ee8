#include "FontChooser.h"

#include "CodePage.h"
#include "DialogSupport.h"
#include "FontMatcher.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QListView>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kFaceMax = LF_FACESIZE - 1;

// The face field is NUL-terminated within its 32 bytes; never read past it.
std::string FaceBytes(const LOGFONT& lf) { return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)); }

void SetFaceBytes(LOGFONT& lf, const std::string& bytes)
{
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, bytes.data(), std::min(bytes.size(), kFaceMax));
}

bool IsVertical(const std::string& face) { return !face.empty() && face[0] == '@'; }

std::string WithoutVertical(std::string face)
{
    if (IsVertical(face))
        face.erase(0, 1);
    return face;
}

// |lfHeight|, kept inside int even for the most negative value.
int PixelHeight(LONG height)
{
    const std::int64_t magnitude = height < 0 ? -static_cast<std::int64_t>(height) : height;
    return static_cast<int>(std::min<std::int64_t>(magnitude, INT_MAX));
}

// The effects section (strike-out, underline) is the group that holds check boxes.
void HideEffects(QFontDialog& dialog)
{
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!group->findChildren<QCheckBox*>().isEmpty())
            group->hide();
    }
}

} // namespace

QFont LogFontToQFont(const LOGFONT& lf)
{
    QFont font;
    font.setFamily(dialogs::FromCodePage(WithoutVertical(FaceBytes(lf))));
    if (lf.lfHeight != 0)
        font.setPixelSize(PixelHeight(lf.lfHeight));
    const LONG weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lf.lfWeight, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    return font;
}

void QFontToLogFont(const QFont& font, LOGFONT& lf, int dpiY)
{
    std::string face = dialogs::ToCodePage(font.family());
    if (IsVertical(FaceBytes(lf)))
        face.insert(0, "@");
    SetFaceBytes(lf, FitFaceName(face));

    int pixels = font.pixelSize();
    if (pixels <= 0 && font.pointSizeF() > 0)
        pixels = qRound(font.pointSizeF() * dpiY / 72.0);
    lf.lfHeight = pixels > 0 ? pixels : PixelHeight(lf.lfHeight);
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
}

std::string FitFaceName(const std::string& bytes)
{
    std::size_t end = 0;
    while (end < bytes.size()) {
        const std::size_t length = cp932::CharLength(bytes, end);
        if (end + length > kFaceMax)
            break;
        end += length;
    }
    return bytes.substr(0, end);
}

bool IsSymbolOnly(const QList<QFontDatabase::WritingSystem>& systems)
{
    return !systems.isEmpty() && std::all_of(systems.begin(), systems.end(), [](QFontDatabase::WritingSystem system) {
        return system == QFontDatabase::Symbol;
    });
}

void HideFontFamilies(QFontDialog& dialog, std::function<bool(const QString& family)> hide)
{
    // The family list is the dialog's first list; hiding rows keeps the row numbers the dialog
    // selects by, and the rows come back whenever the dialog refills the list, so hide again.
    QListView* list = dialog.findChild<QListView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!list || !list->model())
        return;
    QAbstractItemModel* model = list->model();
    const auto apply = [list, model, hide = std::move(hide)] {
        for (int row = 0; row < model->rowCount(); ++row)
            list->setRowHidden(row, hide(model->index(row, 0).data().toString()));
    };
    apply();
    QObject::connect(model, &QAbstractItemModel::modelReset, list, apply);
}

BOOL ChooseFontDialog(LOGFONT& lf, QWidget* parent)
{
    QFontDialog dialog(parent);
    dialogs::OwnDialog(&dialog);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    HideEffects(dialog);
    HideFontFamilies(dialog, [](const QString& family) { return IsSymbolOnly(QFontDatabase::writingSystems(family)); });

    // Open on the installed family that stands in for the face, as the page is drawn with it.
    QFont initial = LogFontToQFont(lf);
    initial.setFamily(QString::fromStdString(
        CFontMatcher::FamilyFor(cp932::ToUtf8(WithoutVertical(FaceBytes(lf))))));
    dialog.setCurrentFont(initial);
    const QFont shown = dialog.currentFont();

    if (dialog.exec() != QDialog::Accepted)
        return FALSE;

    const QFont chosen = dialog.selectedFont();
    LOGFONT result = lf;
    QFontToLogFont(chosen, result, dialog.logicalDpiY());
    // The list holds installed families and their real styles only, so what the operator left
    // alone keeps its stored value rather than the stand-in the dialog showed for it.
    if (chosen.family() == shown.family())
        SetFaceBytes(result, FaceBytes(lf));
    if (lf.lfHeight != 0 && chosen.pointSizeF() == shown.pointSizeF())
        result.lfHeight = PixelHeight(lf.lfHeight);
    if (chosen.weight() == shown.weight() && chosen.style() == shown.style()) {
        result.lfWeight = lf.lfWeight;
        result.lfItalic = lf.lfItalic;
    }
    lf = result;
    return TRUE;
}
