// The window settings dialog ("ｳｨﾝﾄﾞｳ"): the frame's chrome options and the screen-saver
// suppression as five check boxes. Clicking a chrome box applies it to the frame at once as a
// preview; the caller fills the flags before the run and reads them back after OK, then applies
// its configured options again, which after Cancel undoes the preview.
#pragma once

#include "FramePreview.h"
#include "WinTypes.h"

#include <QDialog>

#include <array>

class QCheckBox;

// Its controls are named for what they are: the boxes "hideTitleBar", "hideMenuBar",
// "hideFrame", "hideMouseCursor" and "noScreenSave", in that order, and the buttons "ok" and
// "cancel".
class CWindowDialog : public QDialog {
public:
    explicit CWindowDialog(QWidget* parent = nullptr);

    // Runs the dialog modally: IDOK (the flags hold the boxes) or IDCANCEL.
    int DoModal();
    // TRUE: boxes into flags; FALSE: flags into boxes.
    void UpdateData(BOOL bSaveAndValidate);
    // Shows the flags; runs by itself when the dialog is first shown. TRUE when a frame is set.
    BOOL OnInitDialog();

    // Box click handlers; the box has already toggled itself.
    void OnHideTitleBar();
    void OnHideMenuBar();
    void OnHideFrame();
    void OnNoScreenSave();

    BOOL m_bHideTitleBar = FALSE;
    BOOL m_bHideMenuBar = FALSE;
    BOOL m_bHideFrame = FALSE;
    BOOL m_bHideMouseCursor = FALSE; // its box stays disabled, so it never changes
    BOOL m_bNoScreenSave = FALSE;
    IFramePreview* m_pFrame = nullptr;

protected:
    void accept() override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();

    // The boxes in the order of the flags above.
    std::array<QCheckBox*, 5> m_boxes{};
    bool m_bInitDone = false;
};
