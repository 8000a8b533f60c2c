// The new-scheme wizard: a name and a picture on the first page, the battery and mains settings
// on the two scheme pages after it. Finish asks the service to add the scheme, copied from the
// scheme active at that moment and changed by what the pages show. The scheme main dialog opens
// it and is the host whose scheme model the pages show.
#pragma once

#include <memory>
#include <string>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "PavraScheme.h"
#include "SchemePage.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"

// The first page: the scheme's name and its picture. Next is refused until the name will do.
class CIconPage : public platform::ui::PropertyPage {
  public:
    CIconPage();
    ~CIconPage() override;

    // 1 when the name in the edit box can be a new scheme's name; otherwise one warning and 0.
    // The name is judged with its leading and trailing blanks removed, but its length also as
    // typed; the box keeps what was typed.
    int CheckSchemeName();

    CFrameDlg* m_pOwner = nullptr;
    CPavraStatic m_nameLabel;
    platform::ui::Edit m_nameEdit;
    CPavraStatic m_extraText;
    std::unique_ptr<CPavraListCtrl> m_pIconList;
    int m_nIconNum = 0;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    platform::BOOL OnSetActive() override;
    platform::LRESULT OnWizardNext() override;
    void OnShowWindow(platform::BOOL bShow, platform::UINT nStatus) override;
    void OnPaint() override;

  private:
    void LayoutNameRow();
    void CreateIconList();
};

class CSchemeNewWizard : public platform::ui::PropertySheet {
  public:
    CSchemeNewWizard();
    ~CSchemeNewWizard() override;

    // Before the modal run: the pages, with parent as the host of their scheme model.
    void AddPages(CFrameDlg* pParent);
    // Builds the record from the pages and adds the scheme: 0, or -2 when the service refused
    // it (after a warning).
    int CreateScheme();
    // Row nItem of the mains (ac 1) or battery page into m_rec, when the row shows a value.
    int StoreItemValue(int nItem, int ac);

    platform::BOOL OnInitDialog() override;

    CFrameDlg* m_pParent = nullptr;
    CSchemePage m_pageAC;
    CSchemePage m_pageDC;
    CIconPage m_pageIcon;
    PWRSCHEMEREC m_rec;

  protected:
    void OnPaint() override;

  private:
    void PlaceButtons();
    // The sheet's height: the plain 370 pixels, or more where a scheme page needs it.
    [[nodiscard]] int SheetHeight() const;
};
