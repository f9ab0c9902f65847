; The station folder of the Windows installer. Every operator account of a station writes the
; production log and the records in the window's working folder, and the window does not
; run elevated: the folder is C:\ProgramData\Tavrin (the common application data folder),
; the Start-menu entry starts the window in it, and the built-in Users group may modify it
; and, inherited, everything made in it. The group is named by its well-known SID
; S-1-5-32-545, the same on every language of Windows. Uninstalling, and so an upgrade,
; leaves the folder and its files: they are the factory's records.

Var TavrinStation

; $TavrinStation, without changing where $SMPROGRAMS and $APPDATA point for the rest of the
; installer: the context is put back to the current user's when that is where the Start
; menu was before.
!macro TavrinStationPath
  Push $R9
  StrCpy $R9 $SMPROGRAMS
  SetShellVarContext all
  StrCpy $TavrinStation "$APPDATA\Tavrin"
  SetShellVarContext current
  StrCmp $SMPROGRAMS $R9 +2
    SetShellVarContext all
  Pop $R9
!macroend

; The Start-menu entry. CreateShortCut takes the shortcut's working folder from the output
; folder, which SetOutPath also creates.
!macro TavrinStartMenuEntry
  !insertmacro TavrinStationPath
  SetOutPath "$TavrinStation"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Tavrin.lnk" "$INSTDIR\bin\tavrin.exe"
  SetOutPath "$INSTDIR"
!macroend

!macro TavrinStartMenuEntryGone
  Delete "$SMPROGRAMS\$MUI_TEMP\Tavrin.lnk"
!macroend

; Also without a Start-menu entry (the administrator may choose none): the folder and the
; Users group's rights. A station whose operators cannot write there would end every run
; with the log warning, so a failure is shown and ends the installer with exit code 2.
!macro TavrinStationFolder
  !insertmacro TavrinStationPath
  CreateDirectory "$TavrinStation"
  DetailPrint "Station folder $TavrinStation: the Users group may modify it and what it holds"
  Push $R9
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$TavrinStation" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $R9
  StrCmp $R9 "0" tavrin_station_granted
    DetailPrint "icacls exited with $R9: the Users group may not write in $TavrinStation"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The Users group could not be given the right to modify $TavrinStation (icacls: $R9). Operators cannot write the production log and the records there until an administrator runs:$\r$\n$\r$\nicacls $\"$TavrinStation$\" /grant *S-1-5-32-545:(OI)(CI)M" /SD IDOK
    SetErrorLevel 2
  tavrin_station_granted:
  Pop $R9
!macroend

; In the uninstaller: the folder stays, and the administrator is told so.
!macro TavrinStationKept
  !insertmacro TavrinStationPath
  IfFileExists "$TavrinStation\*.*" 0 tavrin_station_none
    DetailPrint "Kept the station folder $TavrinStation: the production log (TavrinLog.txt) and the records (TavrinRecords.db) in it are the factory's. Delete it when they are no longer needed."
    MessageBox MB_OK|MB_ICONINFORMATION "The station folder $TavrinStation is kept: the production log (TavrinLog.txt) and the records (TavrinRecords.db) in it are the factory's. Delete it when they are no longer needed." /SD IDOK
  tavrin_station_none:
!macroend

; A line station as a Windows service, for a silent install with /LINEPROFILE=FILE: the
; profile, which must be in the station folder (where the service then keeps its log, the
; production log and the records, open to the Users group as the rest), is registered as the
; service named after its file (C:\ProgramData\Tavrin\line-1.toml: service line-1, log
; TavrinLine-line-1.log) by tavrin-cli line --install-service, which refuses a profile a start
; would refuse; the service is started and its name kept for the uninstaller. A failure is
; shown and ends the installer with exit code 2; the rest of the installation stays.
!include "FileFunc.nsh"
!define TavrinLineKey "Software\Tavrin\LineStation"

!macro TavrinLineService
  !insertmacro TavrinStationPath
  Push $R9
  Push $R8
  Push $R7
  ${GetParameters} $R9
  ClearErrors
  ${GetOptions} $R9 "/LINEPROFILE=" $R8
  IfErrors tavrin_line_done
  ; In the station folder: its first characters are the folder's and a backslash.
  StrLen $R7 "$TavrinStation\"
  StrCpy $R9 $R8 $R7
  StrCmp $R9 "$TavrinStation\" tavrin_line_inside
    DetailPrint "The line profile $R8 is not in the station folder $TavrinStation: no service registered"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The line profile $R8 is not in the station folder $TavrinStation: no line station service was registered. Put the profile there and install again with /LINEPROFILE." /SD IDOK
    SetErrorLevel 2
    Goto tavrin_line_done
  tavrin_line_inside:
  ${GetBaseName} $R8 $R7
  nsExec::ExecToLog '"$INSTDIR\bin\tavrin-cli.exe" line --install-service "$R7" --profile "$R8"'
  Pop $R9
  StrCmp $R9 "0" tavrin_line_registered
    DetailPrint "tavrin-cli line --install-service exited with $R9: no service $R7 (the reason is above)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The line station service $R7 could not be registered with the profile $R8 (tavrin-cli exited with $R9; the installer's details say why)." /SD IDOK
    SetErrorLevel 2
    Goto tavrin_line_done
  tavrin_line_registered:
  WriteRegStr HKLM "${TavrinLineKey}" "Service" "$R7"
  nsExec::ExecToLog '"$SYSDIR\sc.exe" start "$R7"'
  Pop $R9
  StrCmp $R9 "0" tavrin_line_done
    DetailPrint "sc start $R7 exited with $R9: the service starts with the system; its log is in $TavrinStation"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The line station service $R7 is registered but did not start (sc: $R9); see TavrinLine-$R7.log in $TavrinStation." /SD IDOK
    SetErrorLevel 2
  tavrin_line_done:
  Pop $R7
  Pop $R8
  Pop $R9
!macroend

; In the uninstaller, before the programs go (and so in an upgrade, whose installer registers
; it again only when given /LINEPROFILE again): the service registered by the installer is
; stopped within its stop budget and removed; its profile and log stay.
!macro TavrinLineServiceGone
  Push $R9
  Push $R8
  ReadRegStr $R9 HKLM "${TavrinLineKey}" "Service"
  StrCmp $R9 "" tavrin_line_gone
  nsExec::ExecToLog '"$INSTDIR\bin\tavrin-cli.exe" line --remove-service "$R9"'
  Pop $R8
  StrCmp $R8 "0" +2
    DetailPrint "tavrin-cli line --remove-service $R9 exited with $R8"
  DeleteRegKey HKLM "${TavrinLineKey}"
  tavrin_line_gone:
  Pop $R8
  Pop $R9
!macroend
