@echo off
rem Registers vorla as a scheduled task that runs every hour while you are logged on.
rem Run it as the dedicated standard account that the task is for, not as an administrator:
rem in a prompt opened with  runas /user:vorla-task cmd
rem Change the three values below first:
rem   VORLA_EXE  where vorla.exe is installed, in a folder you can write and other users cannot
rem              (see install-folder.cmd; its log goes beside it)
rem   WATCHED    the directory to keep small, as a pattern inside it: C:\spool\*.* names C:\spool\
rem   LIMIT_MB   the limit in megabytes of 1,000,000 bytes
rem The pattern form spares the quoting rules of schtasks, in which a "\" just before a quote
rem would be taken as an escape; it works for names with blanks too (D:\Scan Inbox\*.*).
rem To remove the task:  schtasks /Delete /TN vorla /F

set "VORLA_EXE=C:\vorla\vorla.exe"
set "WATCHED=C:\spool\*.*"
set "LIMIT_MB=100"

rem /IT: only while you are logged on, because a deletion the shell cannot finish shows a dialog
rem that waits for an answer.
schtasks /Create /TN vorla /SC HOURLY /IT /F /TR "\"%VORLA_EXE%\" \"%WATCHED%\" %LIMIT_MB%"
if errorlevel 1 exit /b 1
schtasks /Query /TN vorla /V /FO LIST
