; irc.ctl: the channels callers may join from the IRC chat (menu type 100,
; /CHANLIST=irc.ctl).  One rule a line: "+" allows, "-" refuses, then a
; channel mask ("*" any text, "?" one character).  The first rule that
; matches a channel decides; a channel no rule matches is allowed.
+#korvix
+#demo
-*
