// A board: a named block of shared memory that two processes exchange data through, with a named
// event that says data is there and a named semaphore that serialises each copy in or out.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

// The two boards the scheme service creates: requests to it, and its answers.
#define IPB_PARA_BOARD L"PAVLIB_IPB_PARA"
#define IPB_RSLT_BOARD L"PAVLIB_IPB_RSLT"

// The kinds of object a board is made of, the first part of each object's name.
#define IPB_EVENT_KIND L"IPB_Event"
#define IPB_MAP_KIND L"IPB_Map"
#define IPB_SEMAPHORE_KIND L"IPB_Semaphore"

class WATTPLUG_API CInterProcessBoard {
  public:
    CInterProcessBoard();
    // Copies the three handle values as they are: both objects then close the same handles, so
    // a board is never copied while both copies live.
    CInterProcessBoard(const CInterProcessBoard& other);
    CInterProcessBoard& operator=(const CInterProcessBoard& other);
    // Closes each handle that is set.
    virtual ~CInterProcessBoard();

    // Closes the objects held, then opens (bCreate 0) or creates the board's event, mapping and
    // semaphore named "Global\<kind><board><index>": all three, or none and E_FAIL. Created
    // objects admit the service account, which runs the scheme service and the service host, and
    // the creating process's own account.
    platform::LONG Reset(const wchar_t* szBoard, platform::LONG nSize, int bCreate,
                         platform::DWORD dwIndex);

    // Copies nLength bytes from pData (null: zeros) to the board at nOffset, waiting up to a second
    // while another party copies. E_FAIL when the board stays held that long, and when the range
    // does not lie within the board. Every copy goes through one view of the whole board, mapped
    // by the first copy and kept until the board is closed.
    platform::LONG Paste(platform::LONG nOffset, void* pData, platform::LONG nLength);
    // Copies nLength bytes from the board at nOffset to pData; fails like Paste.
    platform::LONG Read(platform::LONG nOffset, void* pData, platform::LONG nLength);
    // Zero-fills nLength bytes at nOffset.
    platform::LONG Clear(platform::LONG nOffset, platform::LONG nLength);

    // Takes the board, waiting up to nTimeoutMs; E_FAIL when it was not free in time.
    platform::LONG Lock(platform::LONG nTimeoutMs);
    // Gives the board back.
    platform::LONG UnLock();
    // 1 when another party holds the board.
    int IsLocked();

    // 1 when the board's event is signalled within dwTimeoutMs.
    int IsDataAvailble(platform::DWORD dwTimeoutMs);
    // bReset not 0 resets the event, else sets it; the result of that call.
    int Flag(int bReset);

    // Writes "Global\<kind><board><index>" into szOut: 0 when an argument is null or nCapacity
    // cannot hold the kind, the board and ten more characters, or the name itself; else 1.
    int ConstructName(const wchar_t* szKind, const wchar_t* szBoard, wchar_t* szOut, int nCapacity,
                      platform::DWORD dwIndex);

  protected:
    // Closes the handles that are set without clearing them: 0.
    platform::LONG CloseObjects();

  private:
    // Whether another party holds the board: releases the semaphore by one and takes that count
    // back, which tells the count it had.
    bool ProbeHeld();
    // Unmaps the board's view, when one is mapped.
    void DropView();
    // Paste and Read: the copy under the lock through a view of the board's first bytes.
    platform::LONG Copy(platform::LONG nOffset, void* pData, platform::LONG nLength, bool bToBoard);

    platform::HANDLE m_hEvent;
    platform::HANDLE m_hSemaphore;
    platform::HANDLE m_hMapping;
    // The board's size as Reset was given it, and the view of all of it (null until a copy).
    platform::LONG m_nSize = 0;
    void* m_pView = nullptr;
};
