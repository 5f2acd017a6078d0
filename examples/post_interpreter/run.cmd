@echo off
rem Assembles the mill post-processor, runs kelv on the MILL job (a pocket and four drilled
rem holes) and shows the NC output, like the shell script run beside this file.
rem Run it in an empty folder: it writes there. %1 is this example's folder (default: the
rem folder of this file); kelv-asm and kelv are taken from PATH.
rem   mkdir C:\Work\Mill & cd C:\Work\Mill & C:\Tools\...\examples\post_interpreter\run.cmd
setlocal
set "example=%~1"
if "%example%"=="" set "example=%~dp0."
kelv-asm "%example%\mill.lst" mill.nc9
if errorlevel 1 exit /b 1
copy /y "%example%\MILL.job" . >nul
copy /y "%example%\*.txt" . >nul
copy /y "%example%\*.nc2" . >nul
if errorlevel 1 exit /b 1
kelv MILL @mill
if errorlevel 1 exit /b 1
echo == MILL.nc2
type MILL.nc2
