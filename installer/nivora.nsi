; The Nivora installer: a per-user install, no administrator rights.
;
;   makensis -DVERSION=1.0.4 -DEXE=path/to/nivora.exe -DOUTFILE=Nivora-Setup-1.0.4.exe nivora.nsi
;
; Installs nivora.exe into the user's local programs folder, adds a Start-menu
; shortcut and an entry in the user's list of installed programs. "/S" installs
; silently. The program itself starts its update installer with "/S nivora-update-now":
; the installer then waits for the running copy to end, replaces the executable and
; starts the new one with "--after-update". The uninstaller removes the program, the
; shortcut, the list entry and the autostart value; the user's settings and log (in the
; roaming application data folder) stay.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is required: makensis -DVERSION=x.y.z"
!endif
!ifndef EXE
  !error "EXE is required: the nivora.exe to install"
!endif
!ifndef OUTFILE
  !define OUTFILE "Nivora-Setup-${VERSION}.exe"
!endif

!define PRODUCT "Nivora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nivora"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The running copy holds this mutex for its whole life (the development profile uses
; another name and is never installed).
!define INSTANCE_MUTEX "Local\Nivora"
!define APP_WINDOW_CLASS "NivoraApp"
!define SYNCHRONIZE 0x00100000

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Nivora"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

; Version resource of the installer and the uninstaller.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"

!define MUI_FINISHPAGE_RUN "$INSTDIR\nivora.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

Var UpdateMode  ; 1 when started by the program with "nivora-update-now"

; Waits up to 10 s for the running copy to let go of its mutex.
!macro WaitForRunningCopy
  StrCpy $R1 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${INSTANCE_MUTEX}") p .R0'
    ${If} $R0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R0)'
    ${If} $R1 >= 50
      ${Break}
    ${EndIf}
    Sleep 200
    IntOp $R1 $R1 + 1
  ${Loop}
!macroend

; Asks a running copy to end (its hidden window closes, and with it the program),
; then waits for it.
!macro CloseRunningCopy
  FindWindow $R0 "${APP_WINDOW_CLASS}"
  ${If} $R0 != 0
    SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  ${EndIf}
  !insertmacro WaitForRunningCopy
!macroend

Function .onInit
  SetShellVarContext current
  StrCpy $UpdateMode 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} " $R0 " " nivora-update-now " $R1
  ${IfNot} ${Errors}
    StrCpy $UpdateMode 1
  ${EndIf}
FunctionEnd

Section "Nivora" SecMain
  SetOutPath "$INSTDIR"
  ${If} $UpdateMode == 1
    ; The program that started us is on its way out.
    !insertmacro WaitForRunningCopy
  ${Else}
    !insertmacro CloseRunningCopy
  ${EndIf}

  ; The old executable may stay locked for a moment after its process ended.
  StrCpy $R2 0
  ${Do}
    ClearErrors
    SetOverwrite on
    File "/oname=nivora.exe" "${EXE}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    ${If} $R2 >= 25
      Abort "nivora.exe is in use"
    ${EndIf}
    Sleep 200
    IntOp $R2 $R2 + 1
  ${Loop}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Nivora.lnk" "$INSTDIR\nivora.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nivora.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  IntFmt $R0 "0x%08X" $R0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$R0"

  ${If} $UpdateMode == 1
    ; The new copy waits for the old one's mutex itself; it must not hand over to it.
    Exec '"$INSTDIR\nivora.exe" --after-update'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  !insertmacro CloseRunningCopy
  Delete "$INSTDIR\nivora.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Nivora.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The autostart entry, and the one an older release left under its former name.
  DeleteRegValue HKCU "${RUN_KEY}" "Nivora"
  DeleteRegValue HKCU "${RUN_KEY}" "Snowquill"
SectionEnd
