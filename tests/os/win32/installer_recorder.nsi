; A stand-in NSIS installer for the Windows hand-over tests. It writes what it
; was given into the folder it was started in (inherited from whoever started
; it): args.txt holds its parameters (the command line after its own path),
; exe.txt its own path. Then it waits until a file "release" appears there (at
; most 60 s) and writes done.txt, so a test can tell that its starter ended
; while it still ran.
Target amd64-unicode
Unicode true
!include FileFunc.nsh

Name "Nuvol Test Installer"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

Section
  ${GetParameters} $0
  FileOpen $1 "exe.txt" w
  FileWrite $1 "$EXEPATH"
  FileClose $1
  ; Written under another name first, so that a reader never sees half.
  FileOpen $1 "args.part" w
  FileWrite $1 "$0"
  FileClose $1
  Rename "args.part" "args.txt"
  StrCpy $2 0
  wait:
    IfFileExists "release" released
    IntOp $2 $2 + 1
    IntCmp $2 600 released
    Sleep 100
    Goto wait
  released:
  FileOpen $1 "done.txt" w
  FileWrite $1 "done"
  FileClose $1
SectionEnd
