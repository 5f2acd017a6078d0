@echo off
rem Shows the entries of a help file made by ZEBU's HELP section by following its chains, like
rem the shell script show-help beside this file: the help topics, then every command entry with
rem its modifier entries and their data entries. python reads the file (show_help.py beside
rem this file, which the shell script runs too).
rem   usage: show-help.cmd FILE.HLP
setlocal
python --version >nul 2>nul
if errorlevel 1 (
    echo show-help.cmd: python not found, which reads the help file 1>&2
    exit /b 1
)
python "%~dp0show_help.py" %*
