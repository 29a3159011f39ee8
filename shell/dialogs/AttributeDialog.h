// The current-attribute dialog ("現在の属性"): the document's attribute set as dot-command
// lines, taken once when the dialog opens, and a button that puts that text on the clipboard
// so it can be pasted into a script. Its controls: the text "attributes" and the buttons "close"
// and "copy".
#pragma once

#include "WinTypes.h"

#include <QDialog>

#include <optional>
#include <string>

class CTelopDoc;
class QPlainTextEdit;

class CAttributeDialog : public QDialog {
public:
    explicit CAttributeDialog(QWidget* parent = nullptr);
    ~CAttributeDialog() override;

    // Where the view's client area lies on the screen and whether the main window stays on
    // top. Each one not given is asked of the document's view when the dialog opens.
    void SetViewClientRect(const RECT& rcOnScreen) { m_rcView = rcOnScreen; }
    void SetTopmost(bool topmost) { m_bTopmost = topmost; }

    // Runs the dialog modally; it ends with IDOK from its close button.
    int DoModal();
    // Builds the dump and shows it; runs by itself when the dialog is first shown.
    BOOL OnInitDialog();
    // Puts the dump on the clipboard as text; the dialog stays open.
    void OnCopy();

    std::string m_strDump;
    const CTelopDoc* m_pDoc = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_pAttributes = nullptr;
    std::optional<RECT> m_rcView;
    std::optional<bool> m_bTopmost;
    bool m_bInitDone = false;
};
