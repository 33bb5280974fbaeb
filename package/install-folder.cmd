@echo off
rem Makes vorla's folder writable only by the account its task runs as and by the administrators:
rem   Administrators the owner of the folder and of everything in it (an owner may always change
rem   permissions, so a folder first made by an ordinary user would stay theirs to reopen),
rem   inheritance from the parent folder removed (C:\ lets every signed-in user write new folders),
rem   Administrators and SYSTEM full control, the task's account Modify (vorla writes vorla.LOG there;
rem   Modify does not include changing permissions or the owner), Users read and execute.
rem Anyone else who could write the folder could replace vorla.exe, or put a DLL beside it, and that
rem code would run as the task's account. Run this once, as an administrator, in a prompt opened with
rem "Run as administrator". The groups are named by their well-known SIDs, which every language of
rem Windows understands.
setlocal
if "%~1"=="" goto usage
if "%~2"=="" goto usage
set "FOLDER=%~f1"
set "ACCOUNT=%~2"
for %%F in ("%FOLDER%") do if "%%~pnxF"=="\" goto root
rem A "\" right before the closing quote would be read as an escaped quote.
if "%FOLDER:~-1%"=="\" set "FOLDER=%FOLDER:~0,-1%"

if not exist "%FOLDER%\" mkdir "%FOLDER%"
if not exist "%FOLDER%\" exit /b 1
rem The owner first: as the owner, the administrators can then set the permissions whatever they were.
icacls "%FOLDER%" /setowner "*S-1-5-32-544" /T /C
if errorlevel 1 (
    >&2 echo install-folder: icacls could not make Administrators the owner. Was this prompt opened with "Run as administrator"?
    exit /b 1
)
icacls "%FOLDER%" /inheritance:r /grant:r "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-18:(OI)(CI)F" "%ACCOUNT%:(OI)(CI)M" "*S-1-5-32-545:(OI)(CI)RX"
if errorlevel 1 (
    >&2 echo install-folder: icacls failed. Was this prompt opened with "Run as administrator"?
    exit /b 1
)
echo.
echo Set on %FOLDER%, and inherited by everything in it:
echo   owner            Administrators (of everything already in it too)
echo   no entries inherited from the parent folder
echo   Administrators   full control
echo   SYSTEM           full control
echo   %ACCOUNT%   modify
echo   Users            read and execute
echo.
icacls "%FOLDER%"
echo.
echo For Event Viewer to show vorla's events in words, register its event source once:
echo   reg add HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\vorla /v EventMessageFile /t REG_EXPAND_SZ /d "%FOLDER%\vorla.exe" /f
exit /b 0

:root
>&2 echo install-folder: %FOLDER% is the root of a drive; give vorla a folder of its own.
exit /b 1

:usage
echo Usage: install-folder.cmd FOLDER ACCOUNT
echo   FOLDER   vorla's folder, made when it is missing, such as C:\vorla
echo   ACCOUNT  the account that vorla's task runs as, such as vorla-task or MYPC\vorla-task
echo Makes Administrators the folder's owner and sets its permissions: Administrators and SYSTEM
echo full control, ACCOUNT modify, Users read and execute, nothing inherited from the parent folder.
echo Run it as an administrator.
exit /b 1
