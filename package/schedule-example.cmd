@echo off
rem Registers vorla's task from vorla-task.xml, beside this file: every hour, whether anyone is
rem logged on or not, as ACCOUNT, with no password stored. What the task runs, its schedule, its time
rem limit, its battery and second-run settings are all in that file: edit its Command, Arguments and
rem WorkingDirectory first. Run this once, in a prompt opened with "Run as administrator" (registering
rem a task for another account needs one), after install-folder.cmd.
rem To remove the task:  schtasks /Delete /TN vorla /F
setlocal
if "%~1"=="" goto usage
set "ACCOUNT=%~1"
set "XML=%~dp0vorla-task.xml"
if not exist "%XML%" (
    >&2 echo schedule-example: %XML% is missing; it belongs beside this file.
    exit /b 1
)

rem /NP: the task logs on without a password (S4U), so none is asked for or kept.
schtasks /Create /TN vorla /XML "%XML%" /RU "%ACCOUNT%" /NP /F
if errorlevel 1 (
    >&2 echo schedule-example: schtasks refused the task. Was this prompt opened with "Run as administrator"?
    exit /b 1
)
schtasks /Query /TN vorla /V /FO LIST
exit /b 0

:usage
echo Usage: schedule-example.cmd ACCOUNT
echo   ACCOUNT  the dedicated standard account that vorla's task runs as, such as vorla-task
echo Registers the task "vorla" from vorla-task.xml for ACCOUNT, with no password stored.
echo Edit the Command, Arguments and WorkingDirectory in vorla-task.xml first. Run it as an
echo administrator.
exit /b 1
