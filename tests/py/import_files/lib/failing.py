print("running failing")
raise ValueError("failing at import")
