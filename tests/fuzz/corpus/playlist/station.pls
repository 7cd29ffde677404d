[playlist]
NumberOfEntries=2
File1=http://127.0.0.1:8000/live.mp3
Title1=Live
File2=relative/other.ogg
Version=2
