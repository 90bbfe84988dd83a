// The Python grammar as one table of rules.
//
// Each rule is an alternative (OR: the first argument that matches wins), a
// sequence (AND: every argument in order) or a list (LIST: items, optionally
// with separators). An argument is a token kind (TOK), another rule (RULE) or
// an optional rule (OPT). Sequences keep only NAME tokens and rule results;
// AND_IDENT sequences that end with exactly one non-null node are replaced by
// it, AND_BLANK sequences get one extra null child for the compiler's scope.
// List variants: LIST is `item (sep item)*`, LIST_WITH_END allows one
// trailing separator, ONE_OR_MORE is `item+` without separators.
//
// The rule numbers are an interface: rules 0 to 57 are the rules the compiler
// handles with a function of its own, in the order of its dispatch table, 58 is
// `const_object` (a node holding a constant object), the rest follow. The
// table below is the single source of the rule enum, the action bytes, the
// argument table (452 16-bit entries) and the per-rule argument offsets; the
// static_asserts pin the counts others depend on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "py/lexer.h"

// Action byte: low 4 bits argument count (OR/AND) or list variant (LIST),
// bits 4-5 the kind, bit 6 ALLOW_IDENT, bit 7 ADD_BLANK.
constexpr uint8_t RULE_ACT_ARG_MASK = 0x0f;
// Two bits holding a value from 1 to 3, not two flags: LIST (0x30) has the bits of both OR (0x10)
// and AND (0x20). Mask first and then compare for equality, because testing the AND bit alone
// would also accept every list rule. A kind of 0 is left for const_object, which matches nothing.
constexpr uint8_t RULE_ACT_KIND_MASK = 0x30;
constexpr uint8_t RULE_ACT_OR = 0x10;
// For a sequence the low four bits are the number of arguments to match in order. pass_stmt, with
// its single token, gets 0x21.
constexpr uint8_t RULE_ACT_AND = 0x20;
// Here the low four bits hold a RULE_LIST_* variant instead of a count, so a reader must know the
// kind before it interprets them. A plain list such as term is 0x31, which does not mean one
// argument.
constexpr uint8_t RULE_ACT_LIST = 0x30;
// make_act sets this for AND_IDENT rules only. file_input, with one argument, becomes 0x20 + 0x40
// + 1 = 0x61.
constexpr uint8_t RULE_ACT_ALLOW_IDENT = 0x40;
// make_act sets this for AND_BLANK rules only. funcdef has eight arguments, so its byte is 0x80 +
// 0x20 + 8 = 0xa8. The extra child is not part of the argument count.
constexpr uint8_t RULE_ACT_ADD_BLANK = 0x80;
// List variants in the low bits of a LIST action.
constexpr uint8_t RULE_LIST_PLAIN = 1;
// The only variant without a separator, so its rule has one entry in the argument table. A reader
// must not look at a second entry, which already belongs to the next rule.
constexpr uint8_t RULE_LIST_ONE_OR_MORE = 2;
// Has the same two arguments, item and separator, as the plain variant; only this number tells a
// reader that the list may end after a separator. The variants are plain values, and 3 is not a
// combination of the other two.
constexpr uint8_t RULE_LIST_WITH_END = 3;
// Argument word: kind in the top 4 bits, token kind or rule number below.
constexpr uint16_t RULE_ARG_KIND_MASK = 0xf000;
// Twelve bits, so a token or rule number must stay below 4096. A larger one would spill into the
// kind bits and change how the argument is read.
constexpr uint16_t RULE_ARG_ARG_MASK = 0x0fff;
// The number below this kind is a GK_TOKEN_* value, while the other two kinds carry a GK_RULE_*
// value. The same low bits therefore mean different things, and the kind has to be checked first.
constexpr uint16_t RULE_ARG_TOK = 0x1000;
constexpr uint16_t RULE_ARG_RULE = 0x2000;
// Differs from RULE_ARG_RULE by one bit and includes the bit of RULE_ARG_TOK, so the kinds have to
// be compared as whole masked values. There is no optional token kind: an optional token needs a
// small rule of its own, as comp_op_is_not does for KW_NOT.
constexpr uint16_t RULE_ARG_OPT_RULE = 0x3000;

// X(name, kind, arguments...)
#define GK_GRAMMAR(X) \
    X(file_input, AND_IDENT, OPT(file_input_2)) \
    X(file_input_2, ONE_OR_MORE, RULE(file_input_3)) \
    X(decorated, AND_IDENT, RULE(decorators), RULE(decorated_body)) \
    X(funcdef, AND_BLANK, TOK(KW_DEF), TOK(NAME), TOK(DEL_PAREN_OPEN), OPT(typedargslist), \
      TOK(DEL_PAREN_CLOSE), OPT(funcdefrettype), TOK(DEL_COLON), RULE(suite)) \
    X(simple_stmt_2, LIST_WITH_END, RULE(small_stmt), TOK(DEL_SEMICOLON)) \
    X(expr_stmt, AND, RULE(testlist_star_expr), OPT(expr_stmt_2)) \
    X(testlist_star_expr, LIST_WITH_END, RULE(testlist_star_expr_2), TOK(DEL_COMMA)) \
    X(del_stmt, AND, TOK(KW_DEL), RULE(exprlist)) \
    X(pass_stmt, AND, TOK(KW_PASS)) \
    X(break_stmt, AND, TOK(KW_BREAK)) \
    X(continue_stmt, AND, TOK(KW_CONTINUE)) \
    X(return_stmt, AND, TOK(KW_RETURN), OPT(testlist)) \
    X(yield_stmt, AND, RULE(yield_expr)) \
    X(raise_stmt, AND, TOK(KW_RAISE), OPT(raise_stmt_arg)) \
    X(import_name, AND, TOK(KW_IMPORT), RULE(dotted_as_names)) \
    X(import_from, AND, TOK(KW_FROM), RULE(import_from_2), TOK(KW_IMPORT), RULE(import_from_3)) \
    X(global_stmt, AND, TOK(KW_GLOBAL), RULE(name_list)) \
    X(nonlocal_stmt, AND, TOK(KW_NONLOCAL), RULE(name_list)) \
    X(assert_stmt, AND, TOK(KW_ASSERT), RULE(test), OPT(assert_stmt_extra)) \
    X(async_stmt, AND, TOK(KW_ASYNC), RULE(async_stmt_2)) \
    X(if_stmt, AND, TOK(KW_IF), RULE(namedexpr_test), TOK(DEL_COLON), RULE(suite), \
      OPT(if_stmt_elif_list), OPT(else_stmt)) \
    X(while_stmt, AND, TOK(KW_WHILE), RULE(namedexpr_test), TOK(DEL_COLON), RULE(suite), OPT(else_stmt)) \
    X(for_stmt, AND, TOK(KW_FOR), RULE(exprlist), TOK(KW_IN), RULE(testlist), TOK(DEL_COLON), \
      RULE(suite), OPT(else_stmt)) \
    X(try_stmt, AND, TOK(KW_TRY), TOK(DEL_COLON), RULE(suite), RULE(try_stmt_2)) \
    X(with_stmt, AND, TOK(KW_WITH), RULE(with_stmt_list), TOK(DEL_COLON), RULE(suite)) \
    X(suite_block_stmts, ONE_OR_MORE, RULE(stmt)) \
    X(namedexpr_test, AND_IDENT, RULE(test), OPT(namedexpr_test_2)) \
    X(test_if_expr, AND_IDENT, RULE(or_test), OPT(test_if_else)) \
    X(lambdef, AND_BLANK, TOK(KW_LAMBDA), OPT(varargslist), TOK(DEL_COLON), RULE(test)) \
    X(lambdef_nocond, AND_BLANK, TOK(KW_LAMBDA), OPT(varargslist), TOK(DEL_COLON), RULE(test_nocond)) \
    X(or_test, LIST, RULE(and_test), TOK(KW_OR)) \
    X(and_test, LIST, RULE(not_test), TOK(KW_AND)) \
    X(not_test_2, AND, TOK(KW_NOT), RULE(not_test)) \
    X(comparison, LIST, RULE(expr), RULE(comp_op)) \
    X(star_expr, AND, TOK(OP_STAR), RULE(expr)) \
    X(expr, LIST, RULE(xor_expr), TOK(OP_PIPE)) \
    X(xor_expr, LIST, RULE(and_expr), TOK(OP_CARET)) \
    X(and_expr, LIST, RULE(shift_expr), TOK(OP_AMPERSAND)) \
    X(shift_expr, LIST, RULE(arith_expr), RULE(shift_op)) \
    X(arith_expr, LIST, RULE(term), RULE(arith_op)) \
    X(term, LIST, RULE(factor), RULE(term_op)) \
    X(factor_2, AND_IDENT, RULE(factor_op), RULE(factor)) \
    X(power, AND_IDENT, RULE(atom_expr), OPT(power_dbl_star)) \
    X(atom_expr_await, AND, TOK(KW_AWAIT), RULE(atom), OPT(atom_expr_trailers)) \
    X(atom_expr_normal, AND_IDENT, RULE(atom), OPT(atom_expr_trailers)) \
    X(atom_paren, AND, TOK(DEL_PAREN_OPEN), OPT(atom_2b), TOK(DEL_PAREN_CLOSE)) \
    X(atom_bracket, AND, TOK(DEL_BRACKET_OPEN), OPT(testlist_comp), TOK(DEL_BRACKET_CLOSE)) \
    X(atom_brace, AND, TOK(DEL_BRACE_OPEN), OPT(dictorsetmaker), TOK(DEL_BRACE_CLOSE)) \
    X(trailer_paren, AND, TOK(DEL_PAREN_OPEN), OPT(arglist), TOK(DEL_PAREN_CLOSE)) \
    X(trailer_bracket, AND, TOK(DEL_BRACKET_OPEN), RULE(subscriptlist), TOK(DEL_BRACKET_CLOSE)) \
    X(trailer_period, AND, TOK(DEL_PERIOD), TOK(NAME)) \
    X(subscriptlist, LIST_WITH_END, RULE(subscript), TOK(DEL_COMMA)) \
    X(subscript_2, AND_IDENT, RULE(test), OPT(subscript_3)) \
    X(subscript_3, AND, TOK(DEL_COLON), OPT(subscript_3b)) \
    X(testlist, LIST_WITH_END, RULE(test), TOK(DEL_COMMA)) \
    X(dictorsetmaker_item, AND_IDENT, RULE(test), OPT(generic_colon_test)) \
    X(classdef, AND_BLANK, TOK(KW_CLASS), TOK(NAME), OPT(classdef_2), TOK(DEL_COLON), RULE(suite)) \
    X(yield_expr, AND, TOK(KW_YIELD), OPT(yield_arg)) \
    X(const_object, NONE) \
    X(generic_colon_test, AND_IDENT, TOK(DEL_COLON), RULE(test)) \
    X(generic_equal_test, AND_IDENT, TOK(DEL_EQUAL), RULE(test)) \
    X(single_input, OR, TOK(NEWLINE), RULE(simple_stmt), RULE(compound_stmt)) \
    X(file_input_3, OR, TOK(NEWLINE), RULE(stmt)) \
    X(eval_input, AND_IDENT, RULE(testlist), OPT(eval_input_2)) \
    X(eval_input_2, AND, TOK(NEWLINE)) \
    X(decorator, AND, TOK(OP_AT), RULE(dotted_name), OPT(trailer_paren), TOK(NEWLINE)) \
    X(decorators, ONE_OR_MORE, RULE(decorator)) \
    X(decorated_body, OR, RULE(classdef), RULE(funcdef), RULE(async_funcdef)) \
    X(async_funcdef, AND, TOK(KW_ASYNC), RULE(funcdef)) \
    X(funcdefrettype, AND_IDENT, TOK(DEL_MINUS_MORE), RULE(test)) \
    X(typedargslist, LIST_WITH_END, RULE(typedargslist_item), TOK(DEL_COMMA)) \
    X(typedargslist_item, OR, RULE(typedargslist_name), RULE(typedargslist_star), RULE(typedargslist_dbl_star)) \
    X(typedargslist_name, AND_IDENT, TOK(NAME), OPT(generic_colon_test), OPT(generic_equal_test)) \
    X(typedargslist_star, AND, TOK(OP_STAR), OPT(tfpdef)) \
    X(typedargslist_dbl_star, AND, TOK(OP_DBL_STAR), TOK(NAME), OPT(generic_colon_test)) \
    X(tfpdef, AND, TOK(NAME), OPT(generic_colon_test)) \
    X(varargslist, LIST_WITH_END, RULE(varargslist_item), TOK(DEL_COMMA)) \
    X(varargslist_item, OR, RULE(varargslist_name), RULE(varargslist_star), RULE(varargslist_dbl_star)) \
    X(varargslist_name, AND_IDENT, TOK(NAME), OPT(generic_equal_test)) \
    X(varargslist_star, AND, TOK(OP_STAR), OPT(vfpdef)) \
    X(varargslist_dbl_star, AND, TOK(OP_DBL_STAR), TOK(NAME)) \
    X(vfpdef, AND_IDENT, TOK(NAME)) \
    X(stmt, OR, RULE(compound_stmt), RULE(simple_stmt)) \
    X(simple_stmt, AND_IDENT, RULE(simple_stmt_2), TOK(NEWLINE)) \
    X(small_stmt, OR, RULE(del_stmt), RULE(pass_stmt), RULE(flow_stmt), RULE(import_stmt), \
      RULE(global_stmt), RULE(nonlocal_stmt), RULE(assert_stmt), RULE(expr_stmt)) \
    X(expr_stmt_2, OR, RULE(annassign), RULE(expr_stmt_augassign), RULE(expr_stmt_assign_list)) \
    X(expr_stmt_augassign, AND_IDENT, RULE(augassign), RULE(expr_stmt_6)) \
    X(expr_stmt_assign_list, ONE_OR_MORE, RULE(expr_stmt_assign)) \
    X(expr_stmt_assign, AND_IDENT, TOK(DEL_EQUAL), RULE(expr_stmt_6)) \
    X(expr_stmt_6, OR, RULE(yield_expr), RULE(testlist_star_expr)) \
    X(testlist_star_expr_2, OR, RULE(star_expr), RULE(test)) \
    X(annassign, AND, TOK(DEL_COLON), RULE(test), OPT(expr_stmt_assign)) \
    X(augassign, OR, TOK(DEL_PLUS_EQUAL), TOK(DEL_MINUS_EQUAL), TOK(DEL_STAR_EQUAL), TOK(DEL_AT_EQUAL), \
      TOK(DEL_SLASH_EQUAL), TOK(DEL_PERCENT_EQUAL), TOK(DEL_AMPERSAND_EQUAL), TOK(DEL_PIPE_EQUAL), \
      TOK(DEL_CARET_EQUAL), TOK(DEL_DBL_LESS_EQUAL), TOK(DEL_DBL_MORE_EQUAL), TOK(DEL_DBL_STAR_EQUAL), \
      TOK(DEL_DBL_SLASH_EQUAL)) \
    X(flow_stmt, OR, RULE(break_stmt), RULE(continue_stmt), RULE(return_stmt), RULE(raise_stmt), \
      RULE(yield_stmt)) \
    X(raise_stmt_arg, AND_IDENT, RULE(test), OPT(raise_stmt_from)) \
    X(raise_stmt_from, AND_IDENT, TOK(KW_FROM), RULE(test)) \
    X(import_stmt, OR, RULE(import_name), RULE(import_from)) \
    X(import_from_2, OR, RULE(dotted_name), RULE(import_from_2b)) \
    X(import_from_2b, AND_IDENT, RULE(one_or_more_period_or_ellipsis), OPT(dotted_name)) \
    X(import_from_3, OR, TOK(OP_STAR), RULE(import_as_names_paren), RULE(import_as_names)) \
    X(import_as_names_paren, AND_IDENT, TOK(DEL_PAREN_OPEN), RULE(import_as_names), TOK(DEL_PAREN_CLOSE)) \
    X(one_or_more_period_or_ellipsis, ONE_OR_MORE, RULE(period_or_ellipsis)) \
    X(period_or_ellipsis, OR, TOK(DEL_PERIOD), TOK(ELLIPSIS)) \
    X(import_as_name, AND, TOK(NAME), OPT(as_name)) \
    X(dotted_as_name, AND_IDENT, RULE(dotted_name), OPT(as_name)) \
    X(as_name, AND_IDENT, TOK(KW_AS), TOK(NAME)) \
    X(import_as_names, LIST_WITH_END, RULE(import_as_name), TOK(DEL_COMMA)) \
    X(dotted_as_names, LIST, RULE(dotted_as_name), TOK(DEL_COMMA)) \
    X(dotted_name, LIST, TOK(NAME), TOK(DEL_PERIOD)) \
    X(name_list, LIST, TOK(NAME), TOK(DEL_COMMA)) \
    X(assert_stmt_extra, AND_IDENT, TOK(DEL_COMMA), RULE(test)) \
    X(compound_stmt, OR, RULE(if_stmt), RULE(while_stmt), RULE(for_stmt), RULE(try_stmt), \
      RULE(with_stmt), RULE(funcdef), RULE(classdef), RULE(decorated), RULE(async_stmt)) \
    X(async_stmt_2, OR, RULE(funcdef), RULE(with_stmt), RULE(for_stmt)) \
    X(if_stmt_elif_list, ONE_OR_MORE, RULE(if_stmt_elif)) \
    X(if_stmt_elif, AND, TOK(KW_ELIF), RULE(namedexpr_test), TOK(DEL_COLON), RULE(suite)) \
    X(try_stmt_2, OR, RULE(try_stmt_except_and_more), RULE(try_stmt_finally)) \
    X(try_stmt_except_and_more, AND_IDENT, RULE(try_stmt_except_list), OPT(else_stmt), OPT(try_stmt_finally)) \
    X(try_stmt_except, AND, TOK(KW_EXCEPT), OPT(try_stmt_as_name), TOK(DEL_COLON), RULE(suite)) \
    X(try_stmt_as_name, AND_IDENT, RULE(test), OPT(as_name)) \
    X(try_stmt_except_list, ONE_OR_MORE, RULE(try_stmt_except)) \
    X(try_stmt_finally, AND, TOK(KW_FINALLY), TOK(DEL_COLON), RULE(suite)) \
    X(else_stmt, AND_IDENT, TOK(KW_ELSE), TOK(DEL_COLON), RULE(suite)) \
    X(with_stmt_list, LIST, RULE(with_item), TOK(DEL_COMMA)) \
    X(with_item, AND_IDENT, RULE(test), OPT(with_item_as)) \
    X(with_item_as, AND_IDENT, TOK(KW_AS), RULE(expr)) \
    X(suite, OR, RULE(suite_block), RULE(simple_stmt)) \
    X(suite_block, AND_IDENT, TOK(NEWLINE), TOK(INDENT), RULE(suite_block_stmts), TOK(DEDENT)) \
    X(namedexpr_test_2, AND_IDENT, TOK(OP_ASSIGN), RULE(test)) \
    X(test, OR, RULE(lambdef), RULE(test_if_expr)) \
    X(test_if_else, AND, TOK(KW_IF), RULE(or_test), TOK(KW_ELSE), RULE(test)) \
    X(test_nocond, OR, RULE(lambdef_nocond), RULE(or_test)) \
    X(not_test, OR, RULE(not_test_2), RULE(comparison)) \
    X(comp_op, OR, TOK(OP_LESS), TOK(OP_MORE), TOK(OP_DBL_EQUAL), TOK(OP_LESS_EQUAL), TOK(OP_MORE_EQUAL), \
      TOK(OP_NOT_EQUAL), TOK(KW_IN), RULE(comp_op_not_in), RULE(comp_op_is)) \
    X(comp_op_not_in, AND, TOK(KW_NOT), TOK(KW_IN)) \
    X(comp_op_is, AND, TOK(KW_IS), OPT(comp_op_is_not)) \
    X(comp_op_is_not, AND, TOK(KW_NOT)) \
    X(shift_op, OR, TOK(OP_DBL_LESS), TOK(OP_DBL_MORE)) \
    X(arith_op, OR, TOK(OP_PLUS), TOK(OP_MINUS)) \
    X(term_op, OR, TOK(OP_STAR), TOK(OP_AT), TOK(OP_SLASH), TOK(OP_PERCENT), TOK(OP_DBL_SLASH)) \
    X(factor, OR, RULE(factor_2), RULE(power)) \
    X(factor_op, OR, TOK(OP_PLUS), TOK(OP_MINUS), TOK(OP_TILDE)) \
    X(atom_expr, OR, RULE(atom_expr_await), RULE(atom_expr_normal)) \
    X(atom_expr_trailers, ONE_OR_MORE, RULE(trailer)) \
    X(power_dbl_star, AND_IDENT, TOK(OP_DBL_STAR), RULE(factor)) \
    X(atom, OR, TOK(NAME), TOK(INTEGER), TOK(FLOAT_OR_IMAG), TOK(STRING), TOK(BYTES), TOK(ELLIPSIS), \
      TOK(KW_NONE), TOK(KW_TRUE), TOK(KW_FALSE), RULE(atom_paren), RULE(atom_bracket), RULE(atom_brace)) \
    X(atom_2b, OR, RULE(yield_expr), RULE(testlist_comp)) \
    X(testlist_comp, AND_IDENT, RULE(testlist_comp_2), OPT(testlist_comp_3)) \
    X(testlist_comp_2, OR, RULE(star_expr), RULE(namedexpr_test)) \
    X(testlist_comp_3, OR, RULE(comp_for), RULE(testlist_comp_3b)) \
    X(testlist_comp_3b, AND_IDENT, TOK(DEL_COMMA), OPT(testlist_comp_3c)) \
    X(testlist_comp_3c, LIST_WITH_END, RULE(testlist_comp_2), TOK(DEL_COMMA)) \
    X(trailer, OR, RULE(trailer_paren), RULE(trailer_bracket), RULE(trailer_period)) \
    X(subscript, OR, RULE(subscript_3), RULE(subscript_2)) \
    X(subscript_3b, OR, RULE(subscript_3c), RULE(subscript_3d)) \
    X(subscript_3c, AND, TOK(DEL_COLON), OPT(test)) \
    X(subscript_3d, AND_IDENT, RULE(test), OPT(sliceop)) \
    X(sliceop, AND, TOK(DEL_COLON), OPT(test)) \
    X(exprlist, LIST_WITH_END, RULE(exprlist_2), TOK(DEL_COMMA)) \
    X(exprlist_2, OR, RULE(star_expr), RULE(expr)) \
    X(dictorsetmaker, AND_IDENT, RULE(dictorsetmaker_item), OPT(dictorsetmaker_tail)) \
    X(dictorsetmaker_tail, OR, RULE(comp_for), RULE(dictorsetmaker_list)) \
    X(dictorsetmaker_list, AND, TOK(DEL_COMMA), OPT(dictorsetmaker_list2)) \
    X(dictorsetmaker_list2, LIST_WITH_END, RULE(dictorsetmaker_item), TOK(DEL_COMMA)) \
    X(classdef_2, AND_IDENT, TOK(DEL_PAREN_OPEN), OPT(arglist), TOK(DEL_PAREN_CLOSE)) \
    X(arglist, LIST_WITH_END, RULE(arglist_2), TOK(DEL_COMMA)) \
    X(arglist_2, OR, RULE(arglist_star), RULE(arglist_dbl_star), RULE(argument)) \
    X(arglist_star, AND, TOK(OP_STAR), RULE(test)) \
    X(arglist_dbl_star, AND, TOK(OP_DBL_STAR), RULE(test)) \
    X(argument, AND_IDENT, RULE(test), OPT(argument_2)) \
    X(argument_2, OR, RULE(comp_for), RULE(generic_equal_test), RULE(argument_3)) \
    X(argument_3, AND, TOK(OP_ASSIGN), RULE(test)) \
    X(comp_iter, OR, RULE(comp_for), RULE(comp_if)) \
    X(comp_for, AND_BLANK, TOK(KW_FOR), RULE(exprlist), TOK(KW_IN), RULE(or_test), OPT(comp_iter)) \
    X(comp_if, AND, TOK(KW_IF), RULE(test_nocond), OPT(comp_iter)) \
    X(yield_arg, OR, RULE(yield_arg_from), RULE(testlist)) \
    X(yield_arg_from, AND, TOK(KW_FROM), RULE(test))

// Rule numbers, GK_RULE_<name>.
enum gk_parse_rule_id_t : uint8_t {
// A rule's number is its row position in GK_GRAMMAR, counted from 0. Inserting, removing or moving
// a row renumbers the rows after it, and the arrays below follow along because they expand the
// same table. The enum comes before them so that a row may name a rule that appears later, as
// file_input does with file_input_2.
#define GK_GRAMMAR_ENUM(name, kind, ...) GK_RULE_##name,
    GK_GRAMMAR(GK_GRAMMAR_ENUM)
#undef GK_GRAMMAR_ENUM
    GK_RULE_NUMBER_OF,
};

namespace gk_grammar_detail {

// These three macros give the table's argument words their value and exist only while the arrays
// below are expanded; the enum above drops its arguments and does not need them. The result is
// cast back to 16 bits because the operands of | are promoted to int.
#define TOK(t) uint16_t(RULE_ARG_TOK | uint16_t(GK_TOKEN_##t))
// file_input_3 is rule 62 (0x3e), so RULE(file_input_3) is 0x203e. Pasting the name into GK_RULE_
// makes a misspelt rule a compile error.
#define RULE(r) uint16_t(RULE_ARG_RULE | uint16_t(GK_RULE_##r))
// file_input_2 is rule 1, so OPT(file_input_2) is 0x3001, the first word of the argument table.
#define OPT(r) uint16_t(RULE_ARG_OPT_RULE | uint16_t(GK_RULE_##r))

// The kind words of the table, turned into action bytes once the argument
// count is known.
enum rule_kind_t : uint8_t { OR, AND, AND_IDENT, AND_BLANK, LIST, ONE_OR_MORE, LIST_WITH_END, NONE };

// Combines a row's kind word with its argument count. The count is not masked: 16 arguments on an
// OR rule would give 0x10 | 0x10 = 0x10, which reads as no arguments at all. arguments_valid
// rejects such a row; the longest today is augassign with 13.
constexpr uint8_t make_act(rule_kind_t kind, size_t n_args) {
    switch (kind) {
        case OR: return uint8_t(RULE_ACT_OR | n_args);
        case AND: return uint8_t(RULE_ACT_AND | n_args);
        case AND_IDENT: return uint8_t(RULE_ACT_AND | RULE_ACT_ALLOW_IDENT | n_args);
        case AND_BLANK: return uint8_t(RULE_ACT_AND | RULE_ACT_ADD_BLANK | n_args);
        // The three list kinds ignore n_args, because the low bits are taken by the variant. Their
        // argument count can be derived from the variant, and arguments_valid checks that the row
        // agrees with it.
        case LIST: return uint8_t(RULE_ACT_LIST | RULE_LIST_PLAIN);
        case ONE_OR_MORE: return uint8_t(RULE_ACT_LIST | RULE_LIST_ONE_OR_MORE);
        case LIST_WITH_END: return uint8_t(RULE_ACT_LIST | RULE_LIST_WITH_END);
        // const_object has nothing to match, so its byte has no kind, no count and no flags.
        case NONE: return 0;
    }
    // Every enumerator returns inside the switch, so no row of the table gets here. It only gives
    // the function a result on the path after the switch.
    return 0;
}

// Counts a row's arguments by passing them as a braced list. An empty list is allowed and gives 0,
// which const_object needs.
constexpr size_t arg_count(std::initializer_list<uint16_t> args) { return args.size(); }

// The true argument count of each rule, indexed by rule number. It is kept apart from the action
// byte because list actions do not store a count, yet make_offsets needs the width of every row.
constexpr size_t rule_n_args[] = {
#define GK_GRAMMAR_COUNT(name, kind, ...) arg_count({__VA_ARGS__}),
    GK_GRAMMAR(GK_GRAMMAR_COUNT)
#undef GK_GRAMMAR_COUNT
};

// One action byte per rule, indexed by rule number. The bare kind words in the table (OR, AND and
// so on) resolve to rule_kind_t here, so this expansion has to stay inside the namespace.
constexpr uint8_t rule_act[] = {
#define GK_GRAMMAR_ACT(name, kind, ...) make_act(kind, arg_count({__VA_ARGS__})),
    GK_GRAMMAR(GK_GRAMMAR_ACT)
#undef GK_GRAMMAR_ACT
};

// All rows' arguments joined end to end with no marker between rules; where a row starts is known
// only from rule_arg_offset. __VA_OPT__ leaves out the comma for const_object, whose empty row
// would otherwise put a stray comma in the initialiser.
constexpr uint16_t rule_arg_combined[] = {
#define GK_GRAMMAR_ARGS(name, kind, ...) __VA_ARGS__ __VA_OPT__(,)
    GK_GRAMMAR(GK_GRAMMAR_ARGS)
#undef GK_GRAMMAR_ARGS
};

#undef TOK
#undef RULE
#undef OPT

// Offsets into the argument table, stored in a byte: rules numbered 100 and
// above have 256 subtracted (the reader adds it back).
struct offsets_t {
    // Indexed by rule number. The value alone is ambiguous: 0 is stored both for rule 0 (offset 0)
    // and for rule 100 (offset 256), so it has to be read through gk_rule_args.
    uint8_t value[GK_RULE_NUMBER_OF];
    // Carries the result of the range check out of make_offsets, so that a static_assert can stop
    // the build when an offset cannot be stored.
    bool fit;
};
// Keeps a running sum of the argument counts: rules 0 to 2 have 1, 1 and 2 arguments, so funcdef
// (rule 3) starts at 4, and its eight arguments put rule 4 at 12. const_object adds nothing and
// shares offset 147 with rule 59.
constexpr offsets_t make_offsets() {
    offsets_t o{};
    o.fit = true;
    size_t off = 0;
    for (size_t r = 0; r < GK_RULE_NUMBER_OF; ++r) {
        // For an offset below 256 this subtraction wraps to a huge unsigned value, which the check
        // below refuses.
        size_t stored = r >= 100 ? off - 256 : off;
        // Rules up to 99 must start at 255 or lower and rules from 100 on between 256 and 511. The
        // table leaves little room: rule 99 starts at 253 and rule 100 at exactly 256. Dropping
        // one argument from an earlier row, or adding three before rule 99, therefore breaks the
        // fit, and the split at 100 must then move here and in gk_rule_args together.
        if ((r >= 100 && off < 256) || stored > 255) {
            o.fit = false;
        }
        // The cast cuts off the high bits of a value that does not fit. That entry is then wrong,
        // but fit is already false and the build stops.
        o.value[r] = uint8_t(stored);
        // Advances only after the entry is stored, so each rule records where its own arguments
        // begin. The last rule, 175, starts at 450, is stored as 194, and its two arguments bring
        // the sum to 452.
        off += rule_n_args[r];
    }
    return o;
}
constexpr offsets_t rule_arg_offset = make_offsets();

// Every argument refers to a real token or rule, list rules have 1 (item) or
// 2 (item, separator) arguments, the others at most 15.
constexpr bool arguments_valid() {
    // The first pass looks at argument words without regard to the rule they belong to.
    for (size_t i = 0; i < sizeof(rule_arg_combined) / sizeof(rule_arg_combined[0]); ++i) {
        uint16_t a = rule_arg_combined[i];
        uint16_t k = a & RULE_ARG_KIND_MASK, v = a & RULE_ARG_ARG_MASK;
        // The conditional covers the whole rest of the expression: token words are checked against
        // the token count only, and both rule kinds against the rule count and const_object. No
        // row may refer to const_object, since its action byte gives a reader nothing to match.
        if (k == RULE_ARG_TOK ? v >= GK_TOKEN_NUMBER_OF : v >= GK_RULE_NUMBER_OF || v == GK_RULE_const_object) {
            return false;
        }
    }
    // The second pass checks the shape of each row against its action byte.
    for (size_t r = 0; r < GK_RULE_NUMBER_OF; ++r) {
        uint8_t act = rule_act[r];
        if ((act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST) {
            // Catches a separator given to a ONE_OR_MORE row or forgotten on the other two list
            // kinds. Without it, a reader expecting a separator would take the first argument of
            // the following rule.
            size_t want = (act & RULE_ACT_ARG_MASK) == RULE_LIST_ONE_OR_MORE ? 1 : 2;
            if (rule_n_args[r] != want) {
                return false;
            }
        } else if (rule_n_args[r] > 15) {
            return false;
        }
    }
    return true;
}

} // namespace gk_grammar_detail

// The count itself also has to fit the enum's 8-bit type, so the grammar cannot grow past 255
// rules without widening rule numbers.
static_assert(GK_RULE_NUMBER_OF == 176, "the grammar has 176 rules");
static_assert(GK_RULE_const_object == 58, "rules 0-57 have compile functions, 58 is const_object");
// Samples inside the range: a swap of two rows between these points keeps the total and can pass
// unnoticed, so the order of rules 0 to 57 still needs care when rows are edited.
static_assert(GK_RULE_yield_expr == 57 && GK_RULE_funcdef == 3 && GK_RULE_testlist == 54);
static_assert(GK_RULE_generic_colon_test == 59 && GK_RULE_yield_arg_from == 175);
// Equals the final sum of rule_n_args. Adding or removing an argument in any row means updating
// this number, and the offset check below may then fail as well.
static_assert(sizeof(gk_grammar_detail::rule_arg_combined) / sizeof(uint16_t) == 452,
              "the argument table has 452 entries");
static_assert(gk_grammar_detail::rule_arg_offset.fit, "argument offsets fit their byte");
// Runs the whole check during compilation, so a malformed row stops the build and costs nothing at
// run time.
static_assert(gk_grammar_detail::arguments_valid());
// The compiler turns operator rules and tokens into runtime operator numbers
// by subtraction.
static_assert(GK_RULE_expr == 35 && GK_RULE_and_expr == 37);

// The grammar as the parser reads it.
inline uint8_t gk_rule_act(size_t rule_id) { return gk_grammar_detail::rule_act[rule_id]; }
// Returns a pointer into the constant table, with no length. For OR and AND rules the count is in
// the low bits of gk_rule_act; for lists the item is at [0] and, except for ONE_OR_MORE, the
// separator at [1]. rule_id is not checked and must be below GK_RULE_NUMBER_OF. For const_object
// the pointer leads to rule 59's arguments and must not be read as its own.
inline const uint16_t *gk_rule_args(size_t rule_id) {
    size_t off = gk_grammar_detail::rule_arg_offset.value[rule_id];
    if (rule_id >= 100) {
        // Undoes the subtraction in make_offsets and has to use the same limit of 100. Rule 175 is
        // stored as 194 and comes back as 450.
        off += 256;
    }
    return &gk_grammar_detail::rule_arg_combined[off];
}

// Rule names for dumps and diagnostics.
const char *gk_rule_name(size_t rule_id);
