; The Nivora installer: a per-user install, no administrator rights.
;
;   makensis -DVERSION=1.0.4 -DEXE=path/to/nivora.exe -DOUTFILE=Nivora-Setup-1.0.4.exe nivora.nsi
;
;   (installer/package.sh runs it: -DDEVELOPMENT for a development build, -DCODESIGN=script
;   to sign the uninstaller and the installer as they are made)
;
; Installs nivora.exe into the user's local programs folder, adds a Start-menu
; shortcut and an entry in the user's list of installed programs. "/S" installs
; silently; a copy of the installed program that was running is closed first and, in a
; silent install, started again afterwards. The program itself starts its update
; installer with "/S nivora-update-now": the installer then waits for the running copy
; to end, replaces the executable and starts the new one with "--after-update". Only the
; installed copy is ever asked to close: a copy run from anywhere else (a developer's
; build) is left alone. The uninstaller removes the program, the shortcut, the list
; entry, the autostart value and the downloaded update installers; the user's settings
; and log (in the roaming application data folder) stay. A file that stays locked is
; deleted at the next restart.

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
!ifdef DEVELOPMENT
  ; Trusts the development update key: it must never pass for a release.
  !define BUILD_NOTE " (development build)"
  !ifndef OUTFILE
    !define OUTFILE "Nivora-Setup-${VERSION}-development.exe"
  !endif
!else
  !define BUILD_NOTE ""
  !ifndef OUTFILE
    !define OUTFILE "Nivora-Setup-${VERSION}.exe"
  !endif
!endif

!ifdef CODESIGN
  ; The uninstaller is signed as soon as makensis has made it, so the installer carries
  ; (and writes) the signed one; then the installer itself.
  !uninstfinalize '"${CODESIGN}" "%1" "%1"' = 0
  !ifdef UNINSTALLER_COPY
    !uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"' = 0
  !endif
  !finalize '"${CODESIGN}" "%1" "%1"' = 0
!endif

!define PRODUCT "Nivora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nivora"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUNONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
; The running copy holds this mutex for its whole life (the development profile uses
; another name and is never installed).
!define INSTANCE_MUTEX "Local\Nivora"
!define APP_WINDOW_CLASS "NivoraApp"
!define SYNCHRONIZE 0x00100000
!define PROCESS_QUERY_LIMITED_INFORMATION 0x1000

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Nivora"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}${BUILD_NOTE}"

; Version resource of the installer and the uninstaller.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup${BUILD_NOTE}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}${BUILD_NOTE}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"

!define MUI_FINISHPAGE_RUN "$INSTDIR\nivora.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

Var UpdateMode  ; 1 when started by the program with "nivora-update-now"
Var WasRunning  ; 1 when the installed copy was running and has been closed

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

; Asks the installed copy, if it runs, to end (its hidden window closes, and with it the
; program), then waits for it. Every copy has a window of the same class, a developer's
; build too; only the one whose executable is the installed file is asked. Sets
; $WasRunning to 1 when it asked.
!macro CloseInstalledCopy
  StrCpy $WasRunning 0
  StrCpy $R0 0
  ${Do}
    FindWindow $R0 "${APP_WINDOW_CLASS}" "" 0 $R0
    ${If} $R0 = 0
      ${Break}
    ${EndIf}
    StrCpy $R4 0
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .R4) i'
    System::Call 'kernel32::OpenProcess(i ${PROCESS_QUERY_LIMITED_INFORMATION}, i 0, i R4) p .R5'
    ${If} $R5 P<> 0
      StrCpy $R6 ""
      System::Call 'kernel32::QueryFullProcessImageNameW(p R5, i 0, w .R6, *i ${NSIS_MAX_STRLEN}) i .R7'
      System::Call 'kernel32::CloseHandle(p R5)'
      ; StrCmp, and so ==, ignores case, as Windows paths do.
      ${If} $R7 <> 0
      ${AndIf} $R6 == "$INSTDIR\nivora.exe"
        StrCpy $WasRunning 1
        SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
        ; One installed copy runs at a time (it holds the instance mutex).
        ${Break}
      ${EndIf}
    ${EndIf}
  ${Loop}
  !insertmacro WaitForRunningCopy
!macroend

Function .onInit
  SetShellVarContext current
  StrCpy $UpdateMode 0
  StrCpy $WasRunning 0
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
    !insertmacro CloseInstalledCopy
  ${EndIf}

  ; The old executable may stay locked for a moment after its process ended. A File
  ; that cannot write asks Abort/Retry/Ignore; a silent install takes Ignore without
  ; asking (AllowSkipFiles on), which sets the error flag, so this loop does the retrying
  ; and nothing waits for an answer nobody can give.
  AllowSkipFiles on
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
  ${ElseIf} $WasRunning == 1
  ${AndIf} ${Silent}
    ; A silent install (a package manager's upgrade) closed the user's running copy:
    ; the new one takes its place. An interactive install offers it on its last page.
    Exec '"$INSTDIR\nivora.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
  StrCpy $WasRunning 0
FunctionEnd

; Deletes a file of the program now or, when it stays locked, at the next restart. A
; per-user uninstaller may not schedule that with Windows (it needs administrator
; rights); then the user's RunOnce entry deletes it, and its folder if that is empty by
; then, at the next sign-in.
!macro DeleteAtRestart file folder runonce_name
  SetRebootFlag false
  Delete /REBOOTOK "${file}"
  ${If} ${FileExists} "${file}"
  ${AndIfNot} ${RebootFlag}
    ; The path goes to cmd.exe inside quotes, where "%" would still expand: such a
    ; path is left alone rather than handed to a command it could change.
    Push "${file}"
    Call un.HasPercent
    Pop $R9
    ${If} $R9 == 0
      WriteRegStr HKCU "${RUNONCE_KEY}" "${runonce_name}" '"$SYSDIR\cmd.exe" /d /c del /f /q "${file}" & rmdir "${folder}"'
    ${EndIf}
  ${EndIf}
!macroend

; 1 when the string on the stack holds "%", else 0.
Function un.HasPercent
  Exch $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ${Do}
    StrCpy $R1 $R0 1 $R2
    ${If} $R1 == ""
      StrCpy $R0 0
      ${Break}
    ${EndIf}
    ${If} $R1 == "%"
      StrCpy $R0 1
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

Section "Uninstall"
  !insertmacro CloseInstalledCopy
  !insertmacro DeleteAtRestart "$INSTDIR\nivora.exe" "$INSTDIR" "NivoraUninstall"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  Delete "$SMPROGRAMS\Nivora.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The autostart entry, and the one an older release left under its former name.
  DeleteRegValue HKCU "${RUN_KEY}" "Nivora"
  DeleteRegValue HKCU "${RUN_KEY}" "Snowquill"
  ; Downloaded update installers (and their record) are of no use without the
  ; program; the settings and the log beside them stay.
  RMDir /r "$APPDATA\Nivora\updates"
SectionEnd
