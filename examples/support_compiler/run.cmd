@echo off
rem Runs ZEBU on the example definition files, like the shell script run beside this file:
rem compiles them in the order they need, recompiles the dumps and compares each rebuilt file
rem with the first one (fc /b). Run it in an empty folder: it writes there. %1 is this
rem example's folder (default: the folder of this file); ZEBU is taken from PATH, and python
rem (when installed) makes the menu images and the font's part file and shows the help file's
rem entries (show-help.cmd).
setlocal
set "example=%~1"
if "%example%"=="" set "example=%~dp0."
set failed=0
set python=0
copy /y "%example%\*.def" . >nul
if errorlevel 1 exit /b 1
python --version >nul 2>nul
if errorlevel 1 (
    echo python not found: no menu images and no part file, so the font stays empty
) else (
    set python=1
    python "%example%\make_images.py"
    python "%example%\make_part_file.py" "%example%\letters.strokes" LETTERS.PRT
)

ZEBU welcome prompts commands modifiers toolhelp dumps keys strings config plotter codes
if %python%==1 (
    echo $ show-help TOOLS.HLP
    call "%example%\show-help.cmd" TOOLS.HLP
)
copy /y KX.CFG KX.ORIG >nul
copy /y PLOTTER.DIF PLOTTER.ORIG >nul
ZEBU PROMPTS.DMP COMMANDS.DMP TOOLS.DMP KEYS.DMP STRINGS.DMP CONFIG.DMP PLOTTER.DMP CODES.DMP
call :same PROMPTS.MSG NEW.MSG
call :same COMMANDS.VNP NEW.VNP
call :same TOOLS.MOD NEW.MOD
call :same KEYS.MAC NEW.MAC
call :same STRINGS.SMC NEW.SMC
call :same KX.CFG KX.ORIG
call :same PLOTTER.DIF PLOTTER.ORIG
call :same CODES.GCP NEW.GCP

ZEBU screen tablet font
ZEBU LAYOUT.DMP
call :same LAYOUT.MNU NEW.MNU
call :same LINE.ICN PIC1.ICN
call :same ARC.ICN PIC2.ICN
call :same ERASE.ICN PIC3.ICN
ZEBU MENU.DMP retablet
call :same MENU.DMP NEW.DMP

rem The file with a mistake: one error, reported.
ZEBU mistake

echo.
if %failed%==0 (echo Every rebuilt file is equal to the first one) else (echo Some rebuilt files differ)
exit /b %failed%

:same
if not exist %1 goto missing
if not exist %2 goto missing
fc /b %1 %2 >nul
if errorlevel 1 (
    echo %1 and %2 differ
    set failed=1
) else (
    echo %1 and %2 are equal
)
exit /b 0
:missing
echo %1 or %2 was not made
set failed=1
exit /b 0
