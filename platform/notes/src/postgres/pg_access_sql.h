// pg_access_sql.h - the server side of access on a PostgreSQL server: who the connected role
// is (a table mapping roles to Notes names), what its level lets it do in each Notes
// database, and the row-level security policies, statement checks and functions that hold
// every role to that, whatever program it connects with.
//
// Everything is owned by the role that installs it (the administrator, who owns the tables
// of every Notes database and so is held by none of this). Other roles get the tables'
// privileges, but every row they read or write passes the policies of the database's access
// list; creating and deleting databases go through functions that run with the owner's rights
// and check the caller first.
//
// In the texts below @C@ stands for the schema of the catalogue, @S@ for the schema of one
// Notes database, @K@ for its catalogue ID and @O@ for the owner's name as a literal; the
// install puts them in.
#pragma once

namespace notes {

// The rights a level and its flags give, as the bits of one number:
//   1 read documents                      2 create documents
//   4 change documents one is author of   8 change every document
//  16 delete documents (one may change)  32 design notes (agents, forms, views)
//  64 the access list, deleting the database
//
// Who has which rights in a database is compiled from its access list and the mapping of
// roles to names whenever either changes (qel_compile, below, run by triggers of both): into
// a table of each mapped role's level (qel_grants), into the function qel_rights() and into
// the row-level security policies of the tables every store and retrieve reads, which name the
// roles of each right as constants. A statement then pays for no lookup of the access list:
// its policies compare the session's role with a list. Only the administrator can change any
// of it (the roles own none of the tables, policies or functions), and the compiled form
// changes in the same transaction as the list or the mapping, so it is never staler than they
// are: a transaction sees what was committed when the server planned its statement, another
// session's change at the latest from that session's next transaction on.
inline constexpr const char kPgAccessSchemaSql[] = R"SQL(
ALTER TABLE @S@.notes ADD COLUMN IF NOT EXISTS qel_role name NOT NULL DEFAULT session_user;
ALTER TABLE @S@.objects ADD COLUMN IF NOT EXISTS qel_role name NOT NULL DEFAULT session_user;

-- What the compile made of the access list: each mapped role's level and flags (the role ''
-- stands for every other role: the -Default- entry) and the text it ran last.
CREATE TABLE IF NOT EXISTS @S@.qel_grants(role name PRIMARY KEY, level integer NOT NULL, flags integer NOT NULL);
CREATE TABLE IF NOT EXISTS @S@.qel_compiled(id integer PRIMARY KEY CHECK (id = 1), source text);
INSERT INTO @S@.qel_compiled(id, source) VALUES (1, NULL) ON CONFLICT (id) DO UPDATE SET source = NULL;
REVOKE ALL ON @S@.qel_grants FROM PUBLIC;
REVOKE ALL ON @S@.qel_compiled FROM PUBLIC;

-- The policies of an older install go first: the compile makes them anew.
DO $d$
DECLARE
  p record;
BEGIN
  FOR p IN SELECT g.polname, c.relname FROM pg_policy g JOIN pg_class c ON c.oid = g.polrelid
           WHERE c.relnamespace = '@S@'::regnamespace AND g.polname LIKE 'qel%' LOOP
    EXECUTE format('DROP POLICY %I ON @S@.%I', p.polname, p.relname);
  END LOOP;
END $d$;
DROP FUNCTION IF EXISTS @S@.qel_note_ok(integer, name, integer, integer, integer);
DROP FUNCTION IF EXISTS @S@.qel_may_write(bigint, integer);
DROP FUNCTION IF EXISTS @S@.qel_object_ok(bigint, integer, boolean);
DROP FUNCTION IF EXISTS @S@.qel_object_ok(bigint, boolean);

-- The connected role's level, flags and Notes name (null without one) in this database.
CREATE OR REPLACE FUNCTION @S@.qel_access(OUT level integer, OUT flags integer, OUT user_name text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  SELECT u.notes_name INTO user_name FROM @C@.qel_users u WHERE u.role = session_user;
  SELECT g.level, g.flags INTO level, flags FROM @S@.qel_grants g WHERE g.role = session_user;
  IF NOT FOUND THEN
    SELECT g.level, g.flags INTO level, flags FROM @S@.qel_grants g WHERE g.role = '';
  END IF;
  level := coalesce(level, 0);
  flags := coalesce(flags, 0);
END $f$;

-- The connected role's rights; the compile replaces this with the roles as constants.
CREATE OR REPLACE FUNCTION @S@.qel_rights() RETURNS integer LANGUAGE sql STABLE RETURN 0;

-- Whether the connected role may write the items and attachments of a note: a design note
-- needs design rights; a document, the right to change every document, or to change its own,
-- or to create it (the note was made in this very transaction). (Its statement's plan is made
-- once per session: the one of the note's key fits every note.)
CREATE OR REPLACE FUNCTION @S@.qel_may_write(note bigint) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp SET plan_cache_mode = force_generic_plan AS $f$
DECLARE
  n record;
  r integer := @S@.qel_rights();
BEGIN
  SELECT x.class, x.qel_role, x.xmin AS made INTO n FROM @S@.notes x WHERE x.id = note;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF n.class <> 1 THEN
    RETURN r & 32 <> 0;
  END IF;
  RETURN r & 8 <> 0 OR (n.qel_role = session_user AND (r & 4 <> 0 OR
         (r & 2 <> 0 AND n.made = pg_current_xact_id()::xid)));
END $f$;

-- Whether the pieces of an attachment object may be written (and so read): those of an object
-- not yet saved with a note belong to the role that wrote it; the others, to whoever may write
-- the note's items.
CREATE OR REPLACE FUNCTION @S@.qel_object_ok(object bigint) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp SET plan_cache_mode = force_generic_plan AS $f$
DECLARE
  o record;
BEGIN
  SELECT x.note_id, x.qel_role INTO o FROM @S@.objects x WHERE x.id = object;
  IF NOT FOUND THEN
    RETURN false;
  ELSIF o.note_id IS NULL THEN
    RETURN o.qel_role = session_user;
  END IF;
  RETURN @S@.qel_may_write(o.note_id);
END $f$;

-- Refuses a whole statement unless the rights hold one of the bits of TG_ARGV[0]; TG_ARGV[1]
-- says what the statement needs, for the message. (The policies pass over rows a statement
-- may not change or delete without a word; this makes the attempt an error. A row inserted
-- against the policies is an error already.) The tables of kPgAccessPoliciesSql have the
-- check compiled into their triggers' conditions instead, and call qel_refuse() only to refuse.
CREATE OR REPLACE FUNCTION @S@.qel_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF current_user <> @O@ AND @S@.qel_rights() & TG_ARGV[0]::integer = 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Notes access refused: %s', TG_ARGV[1]),
      HINT = 'The database''s access list does not give the user that access.';
  END IF;
  RETURN NULL;
END $f$;

CREATE OR REPLACE FUNCTION @S@.qel_refuse() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
    MESSAGE = format('Notes access refused: %s', TG_ARGV[0]),
    HINT = 'The database''s access list does not give the user that access.';
END $f$;

-- Who wrote a row is the server's to say: the role of the session that made it (the insert
-- policies hold every role but the administrator to its own), kept ever after (an attachment
-- object's is not among the columns roles may update). A note may turn from a document into a
-- design note or back only with design rights. (The trigger calls this only for an update that
-- tries either.)
CREATE OR REPLACE FUNCTION @S@.qel_row_role() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  NEW.qel_role := OLD.qel_role;
  IF (OLD.class = 1) <> (NEW.class = 1) AND current_user <> @O@ AND @S@.qel_rights() & 32 = 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Notes access refused: Designer access is needed to change design notes';
  END IF;
  RETURN NEW;
END $f$;

ALTER FUNCTION @S@.notes_id() SECURITY DEFINER SET search_path = @S@, pg_temp;

-- Saves side by side (pg_schema.h), also for databases made before them.
@ORDERED@

DO $d$
DECLARE
  t text;
  trig name;
  checks text[][] := ARRAY[
    ['acl', 'INSERT OR UPDATE OR DELETE', '64', 'Manager access is needed to change the access list'],
    ['dbinfo', 'UPDATE', '32', 'Designer access is needed to change the database''s information'],
    ['dbinfo', 'INSERT OR DELETE', '64', 'Manager access is needed']];
  i integer;
BEGIN
  FOREACH t IN ARRAY ARRAY['notes', 'items', 'objects', 'object_chunks', 'acl', 'dbinfo',
                           'doc_counts'] LOOP
    EXECUTE format('ALTER TABLE @S@.%I ENABLE ROW LEVEL SECURITY', t);
    FOR trig IN SELECT g.tgname FROM pg_trigger g
                WHERE g.tgrelid = format('@S@.%I', t)::regclass AND g.tgname LIKE 'qel_check%' LOOP
      EXECUTE format('DROP TRIGGER %I ON @S@.%I', trig, t);
    END LOOP;
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON @S@.%I TO PUBLIC', t);
  END LOOP;
  FOR i IN 1 .. array_length(checks, 1) LOOP
    EXECUTE format('CREATE TRIGGER %I BEFORE %s ON @S@.%I FOR EACH STATEMENT'
                   ' EXECUTE FUNCTION @S@.qel_check(%L, %L)',
                   'qel_check_' || lower(replace(checks[i][2], ' OR ', '_')),
                   checks[i][2], checks[i][1], checks[i][3], checks[i][4]);
  END LOOP;
END $d$;

DROP TRIGGER IF EXISTS qel_row_role ON @S@.notes;
CREATE TRIGGER qel_row_role BEFORE UPDATE ON @S@.notes FOR EACH ROW
  WHEN (OLD.qel_role IS DISTINCT FROM NEW.qel_role OR (OLD.class = 1) IS DISTINCT FROM (NEW.class = 1))
  EXECUTE FUNCTION @S@.qel_row_role();
-- An attachment object's role cannot be changed at all: roles may update every other column.
DROP TRIGGER IF EXISTS qel_row_role ON @S@.objects;
REVOKE UPDATE ON @S@.objects FROM PUBLIC;
DO $d$
BEGIN
  EXECUTE (SELECT format('GRANT UPDATE (%s) ON @S@.objects TO PUBLIC', string_agg(quote_ident(a.attname), ', '))
             FROM pg_attribute a
            WHERE a.attrelid = '@S@.objects'::regclass AND a.attnum > 0 AND NOT a.attisdropped
              AND a.attname <> 'qel_role');
END $d$;

-- The access list and the database's information are read and changed rarely: their
-- policies ask qel_rights().
CREATE POLICY qel_read ON @S@.acl FOR SELECT USING (@S@.qel_rights() & 1 <> 0);
CREATE POLICY qel_manage ON @S@.acl FOR ALL USING (@S@.qel_rights() & 64 <> 0)
  WITH CHECK (@S@.qel_rights() & 64 <> 0);
CREATE POLICY qel_read ON @S@.dbinfo FOR SELECT USING (true);
CREATE POLICY qel_design ON @S@.dbinfo FOR ALL USING (@S@.qel_rights() & 32 <> 0)
  WITH CHECK (@S@.qel_rights() & 32 <> 0);

DROP TRIGGER IF EXISTS qel_compile ON @S@.acl;
CREATE TRIGGER qel_compile AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON @S@.acl
  FOR EACH STATEMENT EXECUTE FUNCTION @C@.qel_acl_changed();

GRANT USAGE ON SCHEMA @S@ TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE @S@.notes_id_seq TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE @S@.objects_id_seq TO PUBLIC;
)SQL";

// The policies of the tables every store and retrieve reads, as the compile makes them: @Rn@
// stands for "the connected role has one of the rights of the bits n", written as a test of
// the role against the list of roles for which that differs from the -Default- entry (or as
// true or false); @S@ for the schema.
inline constexpr const char kPgAccessPoliciesSql[] = R"SQL(
DROP POLICY IF EXISTS qel_read ON @S@.notes;
CREATE POLICY qel_read ON @S@.notes FOR SELECT USING (@R1@);
DROP POLICY IF EXISTS qel_create ON @S@.notes;
CREATE POLICY qel_create ON @S@.notes FOR INSERT
  WITH CHECK (qel_role = session_user AND CASE WHEN class <> 1 THEN @R32@ ELSE @R2@ END);
DROP POLICY IF EXISTS qel_change ON @S@.notes;
CREATE POLICY qel_change ON @S@.notes FOR UPDATE USING (@R1@)
  WITH CHECK (CASE WHEN class <> 1 THEN @R32@
                   ELSE (@R8@ OR (@R4@ AND qel_role = session_user)) AND (deleted = 0 OR @R16@) END);
DROP POLICY IF EXISTS qel_delete ON @S@.notes;
CREATE POLICY qel_delete ON @S@.notes FOR DELETE
  USING (CASE WHEN class <> 1 THEN @R32@ ELSE (@R8@ OR (@R4@ AND qel_role = session_user)) AND @R16@ END);

DROP POLICY IF EXISTS qel_read ON @S@.items;
CREATE POLICY qel_read ON @S@.items FOR SELECT USING (@R1@);
DROP POLICY IF EXISTS qel_create ON @S@.items;
CREATE POLICY qel_create ON @S@.items FOR INSERT WITH CHECK (@R46@ AND @S@.qel_may_write(note_id));
DROP POLICY IF EXISTS qel_change ON @S@.items;
CREATE POLICY qel_change ON @S@.items FOR UPDATE USING (@R1@)
  WITH CHECK (@R46@ AND @S@.qel_may_write(note_id));
DROP POLICY IF EXISTS qel_delete ON @S@.items;
CREATE POLICY qel_delete ON @S@.items FOR DELETE USING (@R46@ AND @S@.qel_may_write(note_id));

-- (A depositor sees the objects it gives the note it is saving: the server checks that the
-- object it changes is one it may see, before and after.)
DROP POLICY IF EXISTS qel_read ON @S@.objects;
CREATE POLICY qel_read ON @S@.objects FOR SELECT USING (
  CASE WHEN note_id IS NULL THEN qel_role = session_user
       ELSE @R1@ OR (qel_role = session_user AND @S@.qel_may_write(note_id)) END);
DROP POLICY IF EXISTS qel_create ON @S@.objects;
CREATE POLICY qel_create ON @S@.objects FOR INSERT WITH CHECK (qel_role = session_user AND
  CASE WHEN note_id IS NULL THEN @R46@ ELSE @S@.qel_may_write(note_id) END);
DROP POLICY IF EXISTS qel_change ON @S@.objects;
CREATE POLICY qel_change ON @S@.objects FOR UPDATE USING (
  CASE WHEN note_id IS NULL THEN qel_role = session_user ELSE @S@.qel_may_write(note_id) END)
  WITH CHECK (CASE WHEN note_id IS NULL THEN qel_role = session_user ELSE @S@.qel_may_write(note_id) END);
DROP POLICY IF EXISTS qel_delete ON @S@.objects;
CREATE POLICY qel_delete ON @S@.objects FOR DELETE USING (
  CASE WHEN note_id IS NULL THEN qel_role = session_user ELSE @S@.qel_may_write(note_id) END);

DROP POLICY IF EXISTS qel_read ON @S@.object_chunks;
CREATE POLICY qel_read ON @S@.object_chunks FOR SELECT USING (@R1@ OR @S@.qel_object_ok(object_id));
DROP POLICY IF EXISTS qel_create ON @S@.object_chunks;
CREATE POLICY qel_create ON @S@.object_chunks FOR INSERT WITH CHECK (@S@.qel_object_ok(object_id));
DROP POLICY IF EXISTS qel_change ON @S@.object_chunks;
CREATE POLICY qel_change ON @S@.object_chunks FOR UPDATE USING (@S@.qel_object_ok(object_id))
  WITH CHECK (@S@.qel_object_ok(object_id));
DROP POLICY IF EXISTS qel_delete ON @S@.object_chunks;
CREATE POLICY qel_delete ON @S@.object_chunks FOR DELETE USING (@S@.qel_object_ok(object_id));

-- The counts of documents: read with the notes; their rows changed in place or added by
-- whoever may create, change or delete documents, and folded by them (a reader's fold takes
-- nothing).
DROP POLICY IF EXISTS qel_read ON @S@.doc_counts;
CREATE POLICY qel_read ON @S@.doc_counts FOR SELECT USING (@R1@);
DROP POLICY IF EXISTS qel_change ON @S@.doc_counts;
CREATE POLICY qel_change ON @S@.doc_counts FOR INSERT WITH CHECK (@R62@);
DROP POLICY IF EXISTS qel_count ON @S@.doc_counts;
CREATE POLICY qel_count ON @S@.doc_counts FOR UPDATE USING (@R62@) WITH CHECK (@R62@);
DROP POLICY IF EXISTS qel_fold ON @S@.doc_counts;
CREATE POLICY qel_fold ON @S@.doc_counts FOR DELETE USING (@R62@);

-- Statements that change or delete what the role may not are refused as a whole (the
-- policies alone would pass over the rows without a word). (An attachment object a role may
-- not change is passed over: an object is given to its note by an update whose check fails
-- aloud, and the stand-in counts the rows it changed.)
DROP TRIGGER IF EXISTS qel_check_update ON @S@.notes;
CREATE TRIGGER qel_check_update BEFORE UPDATE ON @S@.notes FOR EACH STATEMENT
  WHEN (current_user <> @O@ AND NOT (@R44@))
  EXECUTE FUNCTION @S@.qel_refuse('Author access is needed to change documents');
DROP TRIGGER IF EXISTS qel_check_delete ON @S@.notes;
CREATE TRIGGER qel_check_delete BEFORE DELETE ON @S@.notes FOR EACH STATEMENT
  WHEN (current_user <> @O@ AND NOT (@R48@))
  EXECUTE FUNCTION @S@.qel_refuse('the right to delete documents is needed');
DROP TRIGGER IF EXISTS qel_check_update_delete ON @S@.items;
CREATE TRIGGER qel_check_update_delete BEFORE UPDATE OR DELETE ON @S@.items FOR EACH STATEMENT
  WHEN (current_user <> @O@ AND NOT (@R46@))
  EXECUTE FUNCTION @S@.qel_refuse('the right to create or change documents is needed');
DROP TRIGGER IF EXISTS qel_check_update ON @S@.object_chunks;
CREATE TRIGGER qel_check_update BEFORE UPDATE ON @S@.object_chunks FOR EACH STATEMENT
  WHEN (current_user <> @O@ AND NOT (@R46@))
  EXECUTE FUNCTION @S@.qel_refuse('the right to create or change documents is needed');
)SQL";

// The tables and functions beside the catalogue, installed once per server database (and
// again at any time: every statement may run twice). @SCHEMA@ is the text of a new Notes
// database's tables (pg_schema.h), @ENFORCE@ and @POLICIES@ the texts above.
inline constexpr const char kPgAccessInstallSql[] = R"SQL(
CREATE TABLE IF NOT EXISTS @C@.qel_users(role name PRIMARY KEY, notes_name text NOT NULL);
REVOKE ALL ON @C@.qel_users FROM PUBLIC;
-- One row that every change of the mapping updates and every compile reads for share: the two
-- take turns, and a compile whose snapshot misses a change of the mapping fails.
CREATE TABLE IF NOT EXISTS @C@.qel_access_state(id integer PRIMARY KEY CHECK (id = 1), version bigint NOT NULL);
INSERT INTO @C@.qel_access_state VALUES (1, 0) ON CONFLICT (id) DO NOTHING;
REVOKE ALL ON @C@.qel_access_state FROM PUBLIC;
REVOKE ALL ON @C@.qel_catalogue FROM PUBLIC;
GRANT SELECT ON @C@.qel_catalogue TO PUBLIC;

-- The Notes name of the connected role (null when it has none).
CREATE OR REPLACE FUNCTION @C@.qel_user_name() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
  SELECT u.notes_name FROM @C@.qel_users u WHERE u.role = session_user
$f$;

-- The rights of a level and its flags (the bits above kPgAccessSchemaSql).
CREATE OR REPLACE FUNCTION @C@.qel_rights_of(level integer, flags integer) RETURNS integer
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $f$
  SELECT CASE WHEN level IS NULL OR level NOT BETWEEN 0 AND 6 THEN 0 ELSE
         (CASE WHEN level >= 2 THEN 1 ELSE 0 END)
       | (CASE WHEN (level >= 3 AND flags & 1 = 0) OR level = 1 THEN 2 ELSE 0 END)
       | (CASE WHEN level >= 3 THEN 4 ELSE 0 END)
       | (CASE WHEN level >= 4 THEN 8 ELSE 0 END)
       | (CASE WHEN level >= 3 AND flags & 4 = 0 THEN 16 ELSE 0 END)
       | (CASE WHEN level >= 5 THEN 32 ELSE 0 END)
       | (CASE WHEN level >= 6 THEN 64 ELSE 0 END) END
$f$;

-- Compiles who has which rights in one Notes database from its access list and the mapping:
-- the level of each mapped role (the administrator's is a manager's unless its own name has
-- an entry; a role whose name has none gets the -Default- entry's), then qel_rights() and the
-- policies of kPgAccessPoliciesSql with the roles as constants. Runs again only what changed.
CREATE OR REPLACE FUNCTION @C@.qel_compile(target text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $compile$
DECLARE
  s text := quote_ident(target);
  previous text;
  dflt integer;
  cases text := '';
  listed text;
  source text;
  policies text := replace($policies$@POLICIES@$policies$, '@S@', quote_ident(target));
  mask integer;
  r record;
BEGIN
  IF target !~ '^nsf_[0-9]+$' OR NOT EXISTS (SELECT 1 FROM @C@.qel_catalogue c WHERE c.schema_name = target) THEN
    RAISE EXCEPTION 'not the schema of a Notes database: %', target;
  END IF;
  PERFORM 1 FROM @C@.qel_access_state WHERE id = 1 FOR SHARE;
  -- Compiles of one database take turns on its row (each sees the last one's access list).
  EXECUTE format('UPDATE %s.qel_compiled SET source = source RETURNING source', s) INTO previous;
  EXECUTE format('DELETE FROM %s.qel_grants', s);
  EXECUTE format($q$INSERT INTO %1$s.qel_grants(role, level, flags)
      SELECT '', coalesce(max(a.level), 0), coalesce(max(a.flags), 0) FROM %1$s.acl a WHERE a.name = '-Default-'$q$, s);
  EXECUTE format($q$INSERT INTO %1$s.qel_grants(role, level, flags)
      SELECT r.role, coalesce(a.level, CASE WHEN r.role = @O@ THEN 6 END, d.level),
             coalesce(a.flags, CASE WHEN r.role = @O@ THEN 0 END, d.flags)
        FROM (SELECT u.role, u.notes_name FROM @C@.qel_users u
              UNION ALL SELECT @O@::name, NULL WHERE NOT EXISTS (SELECT 1 FROM @C@.qel_users u WHERE u.role = @O@)) r
        LEFT JOIN %1$s.acl a ON a.name = r.notes_name
        CROSS JOIN (SELECT g.level, g.flags FROM %1$s.qel_grants g WHERE g.role = '') d$q$, s);
  EXECUTE format('UPDATE %s.qel_grants SET level = 0, flags = 0 WHERE level NOT BETWEEN 0 AND 6', s);
  EXECUTE format($q$SELECT @C@.qel_rights_of(g.level, g.flags) FROM %s.qel_grants g WHERE g.role = ''$q$, s) INTO dflt;
  FOR r IN EXECUTE format($q$SELECT @C@.qel_rights_of(g.level, g.flags) AS rights,
                                    array_agg(g.role ORDER BY g.role)::text AS roles
                               FROM %s.qel_grants g WHERE g.role <> '' GROUP BY 1
                             HAVING @C@.qel_rights_of(g.level, g.flags) <> $1 ORDER BY 1$q$, s) USING dflt LOOP
    cases := cases || format(' WHEN session_user = ANY (%L::name[]) THEN %s', r.roles, r.rights);
  END LOOP;
  FOR mask IN SELECT DISTINCT m[1]::integer FROM regexp_matches(policies, '@R([0-9]+)@', 'g') AS m LOOP
    EXECUTE format($q$SELECT array_agg(g.role ORDER BY g.role)::text FROM %s.qel_grants g
                       WHERE g.role <> '' AND (@C@.qel_rights_of(g.level, g.flags) & $1 <> 0) <> ($2 & $1 <> 0)$q$, s)
      INTO listed USING mask, dflt;
    policies := replace(policies, '@R' || mask || '@',
      CASE WHEN listed IS NULL THEN (dflt & mask <> 0)::text
           WHEN dflt & mask <> 0 THEN format('session_user <> ALL (%L::name[])', listed)
           ELSE format('session_user = ANY (%L::name[])', listed) END);
  END LOOP;
  source := format('CREATE OR REPLACE FUNCTION %s.qel_rights() RETURNS integer LANGUAGE sql STABLE RETURN %s;',
                   s, CASE WHEN cases = '' THEN dflt::text ELSE format('CASE%s ELSE %s END', cases, dflt) END)
            || policies;
  IF source IS DISTINCT FROM previous THEN
    EXECUTE source;
    EXECUTE format('UPDATE %s.qel_compiled SET source = $1', s) USING source;
  END IF;
END $compile$;
REVOKE ALL ON FUNCTION @C@.qel_compile(text) FROM PUBLIC;

-- A change of a database's access list compiles it again, in the same transaction.
CREATE OR REPLACE FUNCTION @C@.qel_acl_changed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF TG_TABLE_NAME <> 'acl' THEN
    RAISE EXCEPTION 'not an access list: %.%', TG_TABLE_SCHEMA, TG_TABLE_NAME;
  END IF;
  PERFORM @C@.qel_compile(TG_TABLE_SCHEMA);
  RETURN NULL;
END $f$;
REVOKE ALL ON FUNCTION @C@.qel_acl_changed() FROM PUBLIC;

-- A change of the mapping compiles every database again (those it changes nothing in are
-- left as they are), under the catalogue's lock, so that a database made meanwhile cannot
-- miss it.
CREATE OR REPLACE FUNCTION @C@.qel_users_changed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  PERFORM pg_advisory_xact_lock(@LOCK@);
  UPDATE @C@.qel_access_state SET version = version + 1 WHERE id = 1;
  PERFORM @C@.qel_compile(c.schema_name) FROM @C@.qel_catalogue c ORDER BY c.id;
  RETURN NULL;
END $f$;
REVOKE ALL ON FUNCTION @C@.qel_users_changed() FROM PUBLIC;
DROP TRIGGER IF EXISTS qel_compile ON @C@.qel_users;
CREATE TRIGGER qel_compile AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON @C@.qel_users
  FOR EACH STATEMENT EXECUTE FUNCTION @C@.qel_users_changed();

-- Puts a Notes database's schema under its access list (the administrator's alone).
CREATE OR REPLACE FUNCTION @C@.qel_enforce(target text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
  key bigint;
BEGIN
  IF target !~ '^nsf_[0-9]+$' THEN
    RAISE EXCEPTION 'not the schema of a Notes database: %', target;
  END IF;
  SELECT c.id INTO key FROM @C@.qel_catalogue c WHERE c.schema_name = target;
  IF key IS NULL THEN
    RAISE EXCEPTION 'no Notes database has the schema %', target;
  END IF;
  EXECUTE replace(replace($enforce$@ENFORCE@$enforce$, '@S@', quote_ident(target)), '@K@', key::text);
  PERFORM @C@.qel_compile(target);
END $body$;
REVOKE ALL ON FUNCTION @C@.qel_enforce(text) FROM PUBLIC;

-- Makes a new Notes database for any role: its schema, owned by the administrator, under its
-- access list, whose -Default- entry is a manager until the creator fills it in (within the
-- same transaction). new_id 0: a database of that path exists.
CREATE OR REPLACE FUNCTION @C@.qel_create_database(target text, OUT new_id bigint, OUT new_schema text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  PERFORM pg_advisory_xact_lock(@LOCK@);
  IF EXISTS (SELECT 1 FROM @C@.qel_catalogue c WHERE c.path = target) THEN
    new_id := 0; new_schema := ''; RETURN;
  END IF;
  new_id := nextval(pg_get_serial_sequence('@C@.qel_catalogue', 'id'));
  new_schema := 'nsf_' || new_id;
  INSERT INTO @C@.qel_catalogue(id, path, schema_name) VALUES (new_id, target, new_schema);
  EXECUTE format('CREATE SCHEMA %I', new_schema);
  PERFORM set_config('search_path', quote_ident(new_schema) || ', pg_temp', true);
  EXECUTE $schema$@SCHEMA@$schema$;
  PERFORM @C@.qel_enforce(new_schema);
  EXECUTE format('INSERT INTO %I.acl(name, level, flags) VALUES (''-Default-'', 6, 0)', new_schema);
END $f$;

-- Deletes a Notes database when the connected role is its manager: false when there is none.
CREATE OR REPLACE FUNCTION @C@.qel_delete_database(target text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  entry record;
  level integer;
BEGIN
  PERFORM pg_advisory_xact_lock(@LOCK@);
  SELECT c.id, c.schema_name INTO entry FROM @C@.qel_catalogue c WHERE c.path = target;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  EXECUTE format('SELECT a.level FROM %I.qel_access() a', entry.schema_name) INTO level;
  IF level < 6 THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Notes access refused: Manager access is needed to delete the database';
  END IF;
  PERFORM pg_advisory_xact_lock(entry.id);
  EXECUTE format('DROP SCHEMA %I CASCADE', entry.schema_name);
  DELETE FROM @C@.qel_catalogue c WHERE c.id = entry.id;
  RETURN true;
END $f$;

-- Databases made before the install come under their access lists too.
SELECT @C@.qel_enforce(c.schema_name) FROM @C@.qel_catalogue c ORDER BY c.id;
)SQL";

}  // namespace notes
