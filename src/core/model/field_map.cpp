// filled in with the record model
