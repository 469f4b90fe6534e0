/*
 * Opens a Windows file for reading with the chosen share mode and keeps the handle until
 * release(). On other systems no handle is ever set.
 */
#include "heldopen.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

HeldOpen::HeldOpen(const QString &path, Sharing sharing)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    // Zero shares nothing; read and write sharing without FILE_SHARE_DELETE keeps the file from
    // being deleted or renamed over.
    const DWORD share = sharing == ShareNothing ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), GENERIC_READ, share,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure the handle stays null, so isOpen() shows that the hold did not take.
    if (file != INVALID_HANDLE_VALUE)
        handle = file;
#else
    Q_UNUSED(path);
    Q_UNUSED(sharing);
#endif
}

HeldOpen::~HeldOpen()
{
    release();
}

bool HeldOpen::isOpen() const
{
    return handle != nullptr;
}

void HeldOpen::release()
{
#ifdef Q_OS_WIN
    if (handle)
        ::CloseHandle(handle);
#endif
    // Nulled so that a second release, or the destructor after one, closes nothing twice.
    handle = nullptr;
}
