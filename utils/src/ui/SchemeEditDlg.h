// CSchemeEditDlg: changes the values of an existing scheme. Above, the scheme's name (read-only);
// below, a sheet with the battery page and the mains page (CSchemePage in edit mode), whose host
// it is. OK sends the scheme back in one request; a built-in scheme can be reset to its
// configured defaults, one page at a time. Nothing is written before OK.
//
// The opener sets m_nSchemeID, then m_nDefaultType (-1 for a user scheme, 0 for a built-in one),
// then calls SetSchemeName, and runs DoModal.
#pragma once

#include <string>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "PavraScheme.h"
#include "SchemePage.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_list.h"
#include "platform/ui/property_sheet.h"

class CSchemeEditDlg : public CFrameDlg {
  public:
    CSchemeEditDlg();
    ~CSchemeEditDlg() override;

    // The name as the scheme list shows it. A built-in scheme is refined by its name: the
    // default names of the Class, Max and EReader schemes give types 0, 1 and 2; a renamed one
    // is edited as a user scheme (-1).
    void SetSchemeName(const std::wstring& sName);
    // Reads the scheme, takes the values of the pages that were opened and sends it. A scheme
    // that could not be read is not sent; a refused edit is logged. Answers 0.
    int SaveScheme();
    // Row nItem of the mains (bAC 1) or battery page into m_rec, when the row shows a value.
    int StoreItemValue(int nItem, int bAC);

    void LayoutDialog() override;
    int InitDialogData() override;
    void SetHostIconNum(int nIconNum) override { m_nIconNum = nIconNum; }

    platform::ui::PropertySheet m_sheet;
    CSchemePage m_pageAC;
    CSchemePage m_pageDC;
    platform::HIMAGELIST m_tabImages = nullptr;
    CPavraStatic m_nameLabel;
    platform::ui::Edit m_nameEdit;
    CPavraStatic m_extraText;
    std::wstring m_strName;
    int m_nIconNum = 0;
    int m_nDefaultType = -1;
    PWRSCHEMEREC m_rec;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnRestoreDefaults();

  private:
    void CreateNameRow();
    void CreateSheet();
    void PlaceButtons();

    platform::HICON m_hIcon = nullptr;
};
