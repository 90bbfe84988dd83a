print({}.get(b''), hash(b''))
