; Installer of Dayweave for one user, without administrator rights.
;   makensis -DVERSION=<version> -DSTAGE=<staged folder> -DUNINSTALL_LIST=<file>
;            [-DOUTFILE=<installer path>] dayweave.nsi
; STAGE holds what is installed: dayweave_app.exe (and other exes), lib/ with
; the Tcl/Tk script library, icon.ico, icon.png and api_config.json.example.
; UNINSTALL_LIST is an include of Delete/RMDir lines for exactly those files,
; written by tools/make-win-package.sh: the uninstaller removes what was
; installed and nothing else, so a folder the user chose or filled keeps the
; rest. The user's data folder (%USERPROFILE%\Dayweave) is never touched.
; Silent mode (/S) starts nothing; /S /RUN starts the program after installing.

; Wine without its 32-bit half can't start the default 32-bit stub.
Target amd64-unicode

!ifndef VERSION
  !error "VERSION fehlt: makensis -DVERSION=..."
!endif
!ifndef STAGE
  !error "STAGE fehlt: makensis -DSTAGE=<Ordner>"
!endif
!ifndef UNINSTALL_LIST
  !error "UNINSTALL_LIST fehlt: makensis -DUNINSTALL_LIST=<Datei>"
!endif
!ifndef OUTFILE
  !define OUTFILE "Dayweave-Setup-${VERSION}.exe"
!endif

!define APP_NAME "Dayweave"
!define APP_EXE "dayweave_app.exe"
!define PUBLISHER "Dayweave"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dayweave"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Dayweave"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
BrandingText "${APP_NAME} ${VERSION}"

!define MUI_ICON "${STAGE}\icon.ico"
!define MUI_UNICON "${STAGE}\icon.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Dayweave jetzt starten"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

; The program looks for its icons in the working folder: start it in its own.
Function StartProgram
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${APP_EXE}"'
FunctionEnd

Section "Dayweave" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut's working folder is the output path set above.
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\icon.ico"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\icon.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The finish page is skipped in silent mode; there only /RUN starts the program.
Function .onInstSuccess
  ${If} ${Silent}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/RUN" $R1
    ${IfNot} ${Errors}
      Call StartProgram
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: anything the user put there stays.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  ; The autostart shortcut the settings dialog may have made.
  Delete "$SMSTARTUP\${APP_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
