// The window settings dialog ("ｳｨﾝﾄﾞｳ"): the frame's chrome options and the screen-saver
// suppression as five check boxes. Clicking a chrome box applies it to the frame at once as a
// preview; the caller fills the flags before the run and reads them back after OK, then applies
// its configured options again, which after Cancel undoes the preview.
#pragma once

#include "FramePreview.h"
#include "WinTypes.h"

#include <QDialog>

#include <map>

class QCheckBox;

class CWindowDialog : public QDialog {
public:
    enum ControlId : int {
        IDC_HIDE_TITLEBAR = 1000,
        IDC_HIDE_MENUBAR = 1001,
        IDC_HIDE_FRAME = 1002,
        IDC_HIDE_MOUSECURSOR = 1003,
        IDC_NO_SCREENSAVE = 1004,
    };

    explicit CWindowDialog(QWidget* parent = nullptr);

    // Runs the dialog modally: IDOK (the flags hold the boxes) or IDCANCEL.
    int DoModal();
    // The control with a resource id (IDOK and IDCANCEL for the two buttons), or null.
    QWidget* GetDlgItem(int id) const;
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
    QCheckBox* Box(int id) const;

    std::map<int, QWidget*> m_controls;
    bool m_bInitDone = false;
};
