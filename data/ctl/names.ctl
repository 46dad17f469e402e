; names.ctl: short names for the "To:" prompt of the message writer.  A
; caller who types "*" and a short name gets the name, network address and
; subject of the last line whose short name matches (case does not matter).
; One line an entry:  short name,name,network address,subject
help,All,,A question about this system
