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
