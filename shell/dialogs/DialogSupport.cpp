#include "DialogSupport.h"

#include "CodePage.h"

#include <QWidget>

namespace dialogs {

QString FromCodePage(const std::string& bytes) { return QString::fromStdString(cp932::ToUtf8(bytes)); }

std::string ToCodePage(const QString& text) { return cp932::FromUtf8(text.toStdString()); }

QFont DialogFont()
{
    QFont font;
    font.setFamilies({QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("IPAGothic"), QStringLiteral("monospace")});
    font.setPointSize(9);
    return font;
}

void SetControlId(QWidget* control, int id)
{
    control->setObjectName(QString::number(id));
    control->setProperty("controlId", id);
}

} // namespace dialogs
