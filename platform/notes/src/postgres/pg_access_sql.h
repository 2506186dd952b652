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

// The rights a level and its flags give, as the bits of one number (the statement checks
// and policies test them; qel_rights() computes them once per statement).
//   1 read documents                      2 create documents
//   4 change documents one is author of   8 change every document
//  16 delete documents (one may change)  32 design notes (agents, forms, views)
//  64 the access list, deleting the database
inline constexpr const char kPgAccessSchemaSql[] = R"SQL(
ALTER TABLE @S@.notes ADD COLUMN IF NOT EXISTS qel_role name NOT NULL DEFAULT session_user;
ALTER TABLE @S@.objects ADD COLUMN IF NOT EXISTS qel_role name NOT NULL DEFAULT session_user;

CREATE OR REPLACE FUNCTION @S@.qel_access(OUT level integer, OUT flags integer, OUT user_name text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  SELECT u.notes_name INTO user_name FROM @C@.qel_users u WHERE u.role = session_user;
  IF user_name IS NOT NULL THEN
    SELECT a.level, a.flags INTO level, flags FROM @S@.acl a WHERE a.name = user_name;
  END IF;
  IF level IS NULL AND session_user = @O@ THEN
    level := 6; flags := 0; RETURN;
  END IF;
  IF level IS NULL THEN
    SELECT a.level, a.flags INTO level, flags FROM @S@.acl a WHERE a.name = '-Default-';
  END IF;
  IF level IS NULL OR level NOT BETWEEN 0 AND 6 THEN
    level := 0; flags := 0;
  END IF;
END $f$;

-- (Written in PL/pgSQL, as the other functions the policies call: its plans are kept for the
-- session, where an SQL function's are made again for every statement.)
CREATE OR REPLACE FUNCTION @S@.qel_rights() RETURNS integer
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  level integer;
  flags integer;
BEGIN
  -- qel_access() inline: this runs for every statement.
  SELECT a.level, a.flags INTO level, flags FROM @C@.qel_users u JOIN @S@.acl a ON a.name = u.notes_name
   WHERE u.role = session_user;
  IF level IS NULL THEN
    IF session_user = @O@ THEN
      RETURN 127;
    END IF;
    SELECT a.level, a.flags INTO level, flags FROM @S@.acl a WHERE a.name = '-Default-';
  END IF;
  IF level IS NULL OR level NOT BETWEEN 0 AND 6 THEN
    RETURN 0;
  END IF;
  RETURN (CASE WHEN level >= 2 THEN 1 ELSE 0 END)
       | (CASE WHEN (level >= 3 AND flags & 1 = 0) OR level = 1 THEN 2 ELSE 0 END)
       | (CASE WHEN level >= 3 THEN 4 ELSE 0 END)
       | (CASE WHEN level >= 4 THEN 8 ELSE 0 END)
       | (CASE WHEN level >= 3 AND flags & 4 = 0 THEN 16 ELSE 0 END)
       | (CASE WHEN level >= 5 THEN 32 ELSE 0 END)
       | (CASE WHEN level >= 6 THEN 64 ELSE 0 END);
END $f$;

-- Whether rights r let the connected role write the items and attachments of a note: a design
-- note needs design rights; a document, the right to change every document, or to change its
-- own, or to create it (the note was made in this very transaction).
CREATE OR REPLACE FUNCTION @S@.qel_may_write(note bigint, r integer) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  n record;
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

-- Whether rights r let the connected role write a note row as it is now: create it (change
-- 0) or change it (1; deleted 1: into a deletion stub). Design notes need design rights.
CREATE OR REPLACE FUNCTION @S@.qel_note_ok(class integer, role name, deleted integer, change integer, r integer)
RETURNS boolean LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  RETURN CASE WHEN class <> 1 THEN r & 32 <> 0
              WHEN change = 0 THEN r & 2 <> 0
              ELSE (r & 8 <> 0 OR (r & 4 <> 0 AND role = session_user))
                   AND (deleted = 0 OR r & 16 <> 0) END;
END $f$;

-- Whether the pieces of an attachment object may be read (writing false) or written: those of
-- an object not yet saved with a note belong to the role that wrote it.
CREATE OR REPLACE FUNCTION @S@.qel_object_ok(object bigint, r integer, writing boolean) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  o record;
BEGIN
  SELECT x.note_id, x.qel_role INTO o FROM @S@.objects x WHERE x.id = object;
  IF NOT FOUND THEN
    RETURN false;
  ELSIF o.note_id IS NULL THEN
    RETURN o.qel_role = session_user;
  ELSIF writing THEN
    RETURN @S@.qel_may_write(o.note_id, r);
  END IF;
  RETURN r & 1 <> 0;
END $f$;

-- Refuses a whole statement unless the rights hold one of the bits of TG_ARGV[0]; TG_ARGV[1]
-- says what the statement needs, for the message. (The policies pass over rows a statement
-- may not change or delete without a word; this makes the attempt an error. A row inserted
-- against the policies is an error already.)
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

-- Who wrote a row is the server's to say: the role of the session that made it, kept ever
-- after (the administrator may write rows for others). A note may turn from a document into a
-- design note or back only with design rights.
CREATE OR REPLACE FUNCTION @S@.qel_row_role() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF TG_OP = 'INSERT' THEN
    IF current_user <> @O@ THEN
      NEW.qel_role := session_user;
    END IF;
  ELSE
    NEW.qel_role := OLD.qel_role;
    IF TG_TABLE_NAME = 'notes' THEN
      IF (OLD.class = 1) <> (NEW.class = 1) AND current_user <> @O@ AND @S@.qel_rights() & 32 = 0 THEN
        RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
          MESSAGE = 'Notes access refused: Designer access is needed to change design notes';
      END IF;
    END IF;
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
    ['notes', 'UPDATE', '44', 'Author access is needed to change documents'],
    ['notes', 'DELETE', '48', 'the right to delete documents is needed'],
    ['items', 'UPDATE OR DELETE', '46', 'the right to create or change documents is needed'],
    ['objects', 'UPDATE', '46', 'the right to create or change documents is needed'],
    ['object_chunks', 'UPDATE', '46', 'the right to create or change documents is needed'],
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
CREATE TRIGGER qel_row_role BEFORE INSERT OR UPDATE ON @S@.notes
  FOR EACH ROW EXECUTE FUNCTION @S@.qel_row_role();
DROP TRIGGER IF EXISTS qel_row_role ON @S@.objects;
CREATE TRIGGER qel_row_role BEFORE INSERT OR UPDATE ON @S@.objects
  FOR EACH ROW EXECUTE FUNCTION @S@.qel_row_role();

DROP POLICY IF EXISTS qel_read ON @S@.notes;
CREATE POLICY qel_read ON @S@.notes FOR SELECT USING ((SELECT @S@.qel_rights()) & 1 <> 0);
DROP POLICY IF EXISTS qel_create ON @S@.notes;
CREATE POLICY qel_create ON @S@.notes FOR INSERT
  WITH CHECK (@S@.qel_note_ok(class, qel_role, deleted, 0, (SELECT @S@.qel_rights())));
DROP POLICY IF EXISTS qel_change ON @S@.notes;
CREATE POLICY qel_change ON @S@.notes FOR UPDATE USING ((SELECT @S@.qel_rights()) & 1 <> 0)
  WITH CHECK (@S@.qel_note_ok(class, qel_role, deleted, 1, (SELECT @S@.qel_rights())));
DROP POLICY IF EXISTS qel_delete ON @S@.notes;
CREATE POLICY qel_delete ON @S@.notes FOR DELETE
  USING (@S@.qel_note_ok(class, qel_role, 1, 1, (SELECT @S@.qel_rights())));

DROP POLICY IF EXISTS qel_read ON @S@.items;
CREATE POLICY qel_read ON @S@.items FOR SELECT USING ((SELECT @S@.qel_rights()) & 1 <> 0);
DROP POLICY IF EXISTS qel_create ON @S@.items;
CREATE POLICY qel_create ON @S@.items FOR INSERT
  WITH CHECK (@S@.qel_may_write(note_id, (SELECT @S@.qel_rights())));
DROP POLICY IF EXISTS qel_change ON @S@.items;
CREATE POLICY qel_change ON @S@.items FOR UPDATE USING ((SELECT @S@.qel_rights()) & 1 <> 0)
  WITH CHECK (@S@.qel_may_write(note_id, (SELECT @S@.qel_rights())));
DROP POLICY IF EXISTS qel_delete ON @S@.items;
CREATE POLICY qel_delete ON @S@.items FOR DELETE
  USING (@S@.qel_may_write(note_id, (SELECT @S@.qel_rights())));

DROP POLICY IF EXISTS qel_read ON @S@.objects;
-- (A depositor sees the objects it gives the note it is saving: the server checks that the
-- object it changes is one it may see, before and after.)
CREATE POLICY qel_read ON @S@.objects FOR SELECT USING (
  CASE WHEN note_id IS NULL THEN qel_role = session_user
       ELSE (SELECT @S@.qel_rights()) & 1 <> 0
            OR (qel_role = session_user AND @S@.qel_may_write(note_id, (SELECT @S@.qel_rights()))) END);
DROP POLICY IF EXISTS qel_create ON @S@.objects;
CREATE POLICY qel_create ON @S@.objects FOR INSERT WITH CHECK (
  CASE WHEN note_id IS NULL THEN (SELECT @S@.qel_rights()) & 46 <> 0
       ELSE @S@.qel_may_write(note_id, (SELECT @S@.qel_rights())) END);
DROP POLICY IF EXISTS qel_change ON @S@.objects;
CREATE POLICY qel_change ON @S@.objects FOR UPDATE USING (
  CASE WHEN note_id IS NULL THEN qel_role = session_user
       ELSE @S@.qel_may_write(note_id, (SELECT @S@.qel_rights())) END)
  WITH CHECK (CASE WHEN note_id IS NULL THEN qel_role = session_user
                   ELSE @S@.qel_may_write(note_id, (SELECT @S@.qel_rights())) END);
DROP POLICY IF EXISTS qel_delete ON @S@.objects;
CREATE POLICY qel_delete ON @S@.objects FOR DELETE USING (
  CASE WHEN note_id IS NULL THEN qel_role = session_user
       ELSE @S@.qel_may_write(note_id, (SELECT @S@.qel_rights())) END);

DROP POLICY IF EXISTS qel_read ON @S@.object_chunks;
CREATE POLICY qel_read ON @S@.object_chunks FOR SELECT USING (
  (SELECT @S@.qel_rights()) & 1 <> 0 OR @S@.qel_object_ok(object_id, (SELECT @S@.qel_rights()), false));
DROP POLICY IF EXISTS qel_write ON @S@.object_chunks;
CREATE POLICY qel_write ON @S@.object_chunks FOR ALL
  USING (@S@.qel_object_ok(object_id, (SELECT @S@.qel_rights()), true))
  WITH CHECK (@S@.qel_object_ok(object_id, (SELECT @S@.qel_rights()), true));

-- The counts of documents: read with the notes; their rows changed in place or added by
-- whoever may create, change or delete documents, and folded by them (a reader's fold takes
-- nothing).
DROP POLICY IF EXISTS qel_read ON @S@.doc_counts;
CREATE POLICY qel_read ON @S@.doc_counts FOR SELECT USING ((SELECT @S@.qel_rights()) & 1 <> 0);
DROP POLICY IF EXISTS qel_change ON @S@.doc_counts;
CREATE POLICY qel_change ON @S@.doc_counts FOR INSERT WITH CHECK ((SELECT @S@.qel_rights()) & 62 <> 0);
DROP POLICY IF EXISTS qel_count ON @S@.doc_counts;
CREATE POLICY qel_count ON @S@.doc_counts FOR UPDATE USING ((SELECT @S@.qel_rights()) & 62 <> 0)
  WITH CHECK ((SELECT @S@.qel_rights()) & 62 <> 0);
DROP POLICY IF EXISTS qel_fold ON @S@.doc_counts;
CREATE POLICY qel_fold ON @S@.doc_counts FOR DELETE USING ((SELECT @S@.qel_rights()) & 62 <> 0);

DROP POLICY IF EXISTS qel_read ON @S@.acl;
CREATE POLICY qel_read ON @S@.acl FOR SELECT USING ((SELECT @S@.qel_rights()) & 1 <> 0);
DROP POLICY IF EXISTS qel_manage ON @S@.acl;
CREATE POLICY qel_manage ON @S@.acl FOR ALL USING ((SELECT @S@.qel_rights()) & 64 <> 0)
  WITH CHECK ((SELECT @S@.qel_rights()) & 64 <> 0);

DROP POLICY IF EXISTS qel_read ON @S@.dbinfo;
CREATE POLICY qel_read ON @S@.dbinfo FOR SELECT USING (true);
DROP POLICY IF EXISTS qel_design ON @S@.dbinfo;
CREATE POLICY qel_design ON @S@.dbinfo FOR ALL USING ((SELECT @S@.qel_rights()) & 32 <> 0)
  WITH CHECK ((SELECT @S@.qel_rights()) & 32 <> 0);

GRANT USAGE ON SCHEMA @S@ TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE @S@.notes_id_seq TO PUBLIC;
GRANT USAGE, SELECT ON SEQUENCE @S@.objects_id_seq TO PUBLIC;
)SQL";

// The tables and functions beside the catalogue, installed once per server database (and
// again at any time: every statement may run twice). @SCHEMA@ is the text of a new Notes
// database's tables (pg_schema.h), @ENFORCE@ the text above.
inline constexpr const char kPgAccessInstallSql[] = R"SQL(
CREATE TABLE IF NOT EXISTS @C@.qel_users(role name PRIMARY KEY, notes_name text NOT NULL);
REVOKE ALL ON @C@.qel_users FROM PUBLIC;
REVOKE ALL ON @C@.qel_catalogue FROM PUBLIC;
GRANT SELECT ON @C@.qel_catalogue TO PUBLIC;

-- The Notes name of the connected role (null when it has none).
CREATE OR REPLACE FUNCTION @C@.qel_user_name() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
  SELECT u.notes_name FROM @C@.qel_users u WHERE u.role = session_user
$f$;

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
