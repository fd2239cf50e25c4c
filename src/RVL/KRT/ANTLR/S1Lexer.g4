// Templates are literal command text with expression blocks in braces. The
// lexer keeps the braces balanced with a mode stack, so a nested block cannot
// end the outer one early even though the parser refuses it.
lexer grammar S1Lexer;

DIRECTIVE : '@' ;
TEXT : OUTER_ANY_CHAR+ ;
BEGIN_EVAL : '{' -> pushMode(MODE_EVAL_BLOCK) ;

mode MODE_EVAL_BLOCK;

BEGIN_EVAL_2 : '{' -> pushMode(MODE_EVAL_BLOCK) ;
END_EVAL : '}' -> popMode ;
STRING
    : '"' ( ~'"' | '\\' . )* '"'
    | '\'' ( ~'\'' | '\\' . )* '\''
    ;
KW_HZ : [hH] [zZ] ;
KW_KHZ : [kK] [hH] [zZ] ;
KW_MHZ : [mM] [hH] [zZ] ;
KW_GHZ : [gG] [hH] [zZ] ;
FLOAT : DIGIT* '.' DIGIT+ ;
INT : [1-9] DIGIT* | '0' ;
HEX : '0' [xX] HEX_DIGIT* ;
OCT : '0' DIGIT* ;
OPEN_PAREN : '(' ;
CLOSE_PAREN : ')' ;
COMMA : ',' ;
IDIV : '/' '/' ;
DIV : '/' ;
MUL : '*' ;
ADD : '+' ;
SUB : '-' ;
NEQ : '!' '=' ;
ASSIGN : ':' '=' ;
EQ : '=' ;
GT : '>' ;
GTE : '>' '=' ;
LT : '<' ;
LTE : '<' '=' ;
NOT : '!' | 'not' | 'NOT' ;
AND : '&' '&' | 'AND' | 'and' ;
OR : '|' '|' | 'OR' | 'or' ;
XOR : 'XOR' | 'xor' ;
BAND : '&' ;
BOR : '|' ;
BXOR : '^' ;
ID : ID_START ID_CHAR* ;
WS : [ \t\n\r]+ -> skip ;

fragment ID_START : [A-Za-z_] ;
fragment ID_CHAR : [0-9A-Za-z_] ;
fragment DIGIT : [0-9] ;
fragment HEX_DIGIT : [0-9A-Fa-f] ;
// Printable ASCII except '@', '{', '}' and DEL; a backslash lets any one
// character through.
fragment OUTER_ANY_CHAR : [\u0020-\u003F\u0041-\u007A\u007C\u007E] | '\\' . ;
