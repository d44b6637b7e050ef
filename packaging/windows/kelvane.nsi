; SPDX-License-Identifier: MIT
; Kelvane's setup program for 64-bit Windows, made by scripts/build-windows with makensis from the
; laid-out program folder. It installs for the current user alone, without an administrator:
; into %LOCALAPPDATA%\Programs\Kelvane, with a Start menu shortcut and an uninstaller that the
; user's "Apps" list shows. /S installs and uninstalls silently. An earlier version is
; uninstalled in place first, so that none of its files stays behind; the setup that the program
; kept stays for the new version. Uninstalled for good, the program leaves no setup behind. The
; uninstaller removes the files that its setup installed, and a folder only once it is empty:
; what the user put there stays. Neither the setup nor the uninstaller changes anything while a
; Kelvane of the user runs, in any of the user's sessions: they ask for it to be closed, and
; silently they end with exit code 2.
;   makensis -DVERSION=1.6.0.0 -DPUBLISHER=... -DWEB=... -DICON=... -DFILES=... -DUNFILES=...
;            -DLICENSE=... -DOUTFILE=... kelvane.nsi
; FILES and UNFILES (scripts/build-windows) write each $ of a name as ${DOLLAR}.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"

!define PRODUCT "Kelvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The mutexes that every running Kelvane holds (platform/running_mark.cpp): one in its session's
; namespace, which earlier versions held alone, and one in the Global namespace named with its
; user's SID, which this user's Kelvanes in other sessions hold too, and other users' do not.
!define RUNNING_MUTEX "Kelvane.Running"
!define USER_RUNNING_MUTEX "Global\Kelvane.Running."
; OpenMutexW's last error for a mutex that exists, but whose security refuses this process.
!define ERROR_ACCESS_DENIED 5
; The exit code of a setup or an uninstaller that ended without changing anything.
!define REFUSED 2
!define DOLLAR "$$"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
LicenseData "${LICENSE}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" "MIT licence; Qt under the LGPL-3"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Waits until no Kelvane of this user runs, in this session or another: a running one holds its
; files, which could then be neither replaced nor removed. The user closes it and retries, or
; cancels, and the setup or the uninstaller ends there, having changed nothing; silently it ends
; at once.
!define CLOSE_FIRST "${PRODUCT} is running, in this or another session of yours. Close it, then choose Retry; Cancel changes nothing."
!macro WAIT_UNTIL_CLOSED PREFIX
; $0: 1 if the mutex named on the stack exists, else 0. One whose security refuses this process
; exists too: that of a Kelvane started as administrator.
Function ${PREFIX}MutexExists
  Exch $1
  Push $2
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w r1) p .r2 ?e'
  Pop $1
  StrCpy $0 1
  IntPtrCmp $2 0 unopened
    System::Call 'kernel32::CloseHandle(p r2)'
    Goto done
  unopened:
  IntCmp $1 ${ERROR_ACCESS_DENIED} done
    StrCpy $0 0
  done:
  Pop $2
  Pop $1
FunctionEnd

; $0: the user's SID as text ("S-1-5-21-..."), empty if the process's token does not tell it.
Function ${PREFIX}UserSid
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $0 ""
  System::Call 'kernel32::GetCurrentProcess() p .r1'
  ; TOKEN_QUERY
  System::Call 'advapi32::OpenProcessToken(p r1, i 0x0008, *p .r1) i .r2'
  IntCmp $2 0 done
  ; TokenUser: a TOKEN_USER, whose first field points to the SID.
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
  IntCmp $2 0 closed closed
  System::Alloc $2
  Pop $3
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i .r2'
  IntCmp $2 0 freed
  System::Call '*$3(p .r2)'
  System::Call 'advapi32::ConvertSidToStringSidW(p r2, *p .r4) i .r2'
  IntCmp $2 0 freed
  System::Call 'kernel32::lstrcpynW(w .r0, p r4, i ${NSIS_MAX_STRLEN})'
  System::Call 'kernel32::LocalFree(p r4)'
  freed:
  System::Free $3
  closed:
  System::Call 'kernel32::CloseHandle(p r1)'
  done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

Function ${PREFIX}WaitUntilClosed
  Call ${PREFIX}UserSid
  StrCpy $1 $0
  retry:
    Push "${RUNNING_MUTEX}"
    Call ${PREFIX}MutexExists
    IntCmp $0 1 running
    StrCmp $1 "" closed
    Push "${USER_RUNNING_MUTEX}$1"
    Call ${PREFIX}MutexExists
    IntCmp $0 1 0 closed closed
  running:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${CLOSE_FIRST}" /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${REFUSED}
    Quit
  closed:
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

Function .onInit
  Call WaitUntilClosed
FunctionEnd

Function un.onInit
  Call un.WaitUntilClosed
FunctionEnd

Section "Kelvane"
  ; Once more: it may have been started while the pages were shown.
  Call WaitUntilClosed
  ; An earlier version, wherever it was installed: its own uninstaller removes its files, in
  ; place and to the end, then its folder goes if nothing else is in it. One that refuses, with
  ; a Kelvane started meanwhile, has removed nothing, and the setup ends there too.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" 0 +2
    StrCpy $0 "$INSTDIR"
  IfFileExists "$0\uninstall.exe" 0 uninstalled
    ExecWait '"$0\uninstall.exe" /S /UPGRADE _?=$0' $1
    IntCmp $1 0 +3
      SetErrorLevel ${REFUSED}
      Quit
    Delete "$0\uninstall.exe"
    RMDir "$0"
  uninstalled:
  ; The uninstaller and the entry first: a setup stopped at a file it cannot write leaves an
  ; uninstall entry for what it has written.
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${WEB}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kelvane.exe"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Call un.WaitUntilClosed
  ; The files of this version by name, and its folders where they are left empty.
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The setup the program kept between runs (QSettings' key of organisation and application),
  ; unless a newer setup uninstalls this version to put itself in its place.
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/UPGRADE" $R1
  IfErrors 0 +3
    DeleteRegKey HKCU "Software\${PRODUCT}\${PRODUCT}"
    DeleteRegKey /ifempty HKCU "Software\${PRODUCT}"
SectionEnd
